// The connection screen in Chromium, served by a real helper (kestova_helper_harness) that scans
// loopback addresses where stand-in Kestova servers listen. Run through run-in-netns only.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import AxeBuilder from "@axe-core/playwright";
import { launchChromium, onlyLoopback } from "./chromium.mjs";
import { until } from "./launcher-flow.mjs";

const HARNESS = process.env.KESTOVA_HELPER_HARNESS;
const DEVSERVER = process.env.KESTOVA_DEVSERVER;
const ARTIFACTS = process.env.KESTOVA_BROWSER_ARTIFACTS ?? path.join(os.tmpdir(), "kestova-browser-artifacts");
const PORT = 8300;
// Candidates 127.0.6.1 to 127.0.6.6; the servers below take some of them.
const NETS = "127.0.6.0/29";
const NOT_PRIVATE =
  "병원 안 주소(192.168.… · 10.… · 172.16~31.…)만 연결해요 — 케스토바는 같은 공유기 안에서만 써요";
const ADDRESS_EMPTY = "서버 주소를 넣어 주세요 (예: 192.168.0.13)";
const ADDRESS_PORT = "포트 번호가 틀렸어요 (보통 8300)";
const NO_ANSWER = (hostPort) =>
  `${hostPort} 에서 케스토바 서버가 답하지 않아요 — 접수 PC 가 켜져 있는지, 주소가 맞는지 확인해 주세요`;
const CONNECT_LOST =
  "연결 도우미에게서 답을 받지 못했어요 — 다시 눌러 주세요. 계속 안 되면 케스토바를 다시 열어 주세요.";
const NONE_FOUND = "같은 공유기에서 케스토바 서버를 찾지 못했어요 — 주소를 직접 넣어 주세요.";
const SAVED_SILENT = (saved) =>
  `지난번 서버(${saved})가 답하지 않고, 같은 공유기에서도 찾지 못했어요 — 주소를 직접 넣어 주세요.`;
const LOADING = "서버 목록을 불러오고 있어요…";
const WAIT_CONNECT = "서버가 켜지기를 기다리고 있어요 — 켜지면 바로 연결해요.";
const WAIT_LIST = "서버가 켜지기를 기다리고 있어요 — 켜지면 목록에 보여 드려요.";
const WAIT_STOPPED = "15분 동안 서버가 켜지지 않아 찾기를 멈췄어요 — ‘다시 찾기’를 누르면 다시 찾아요.";
const SCAN_NONE_WAIT = "서버를 찾지 못했어요 — 켜지기를 기다렸다가 목록에 보여 드려요.";
const LOOK_FOUND = (n) => `서버 ${n}대가 켜졌어요 — 목록에서 골라 주세요.`;
const AUTO_CONNECTING = (addr) => `서버가 켜졌어요 — ${addr} 에 연결하고 있어요…`;

const servers = [];
const children = [];
let browser;

function listen(server, host) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(PORT, host, () => {
      servers.push(server);
      resolve(server);
    });
  });
}

// A stand-in Kestova server: the health answer and a /web/ page that names its host.
function kestova(host, version) {
  const server = http.createServer((req, res) => {
    if (req.url === "/api/health") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ product: "kestova", version, tag: `${version}+b2` }));
    } else if (req.url === "/web/") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(`<!doctype html><title>Kestova app</title><h1 id="app">${host}</h1>`);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return listen(server, host);
}

// A host that accepts connections and never answers: its health probe runs to the time-out.
function silent(host) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  server.on("close", () => sockets.forEach((s) => s.destroy()));
  return listen(server, host);
}

// The project's stand-in application server, as the lab and the demo use it.
async function devserver(host, version) {
  const child = spawn(DEVSERVER, ["--listen", `${host}:${PORT}`, "--version", version, "--tag", `${version}+b2`], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  children.push(child);
  const lines = readline.createInterface({ input: child.stdout });
  const first = (await lines[Symbol.asyncIterator]().next()).value ?? "";
  assert.match(first, /listening on/);
}

async function startHelper(extra = [], home = fs.mkdtempSync(path.join(os.tmpdir(), "kestova-home-"))) {
  const child = spawn(HARNESS, ["--port", String(PORT), "--nets", NETS, ...extra], {
    env: { ...process.env, KESTOVA_CLIENT_HOME: home },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const iterator = lines[Symbol.asyncIterator]();
  const url = (await iterator.next()).value;
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]{24}\/connect\.html$/);
  return {
    url,
    home,
    result: async () => JSON.parse((await iterator.next()).value),
    stop: () => {
      child.stdin.end();
      child.kill();
    },
  };
}

// A page that records console errors, page errors and CSP violations, and every answer it got;
// `display` may set a device scale factor or forced colours.
async function openPage(width, height, display = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1, ...display });
  const page = await context.newPage();
  const problems = [];
  const answers = [];
  page.on("console", (msg) => msg.type() === "error" && problems.push(`console: ${msg.text()}`));
  page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
  page.on("response", (res) => answers.push([new URL(res.url()).pathname, res.status()]));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    // Every text the scan's live region took, in turn, also on a page that has moved on since.
    document.addEventListener("DOMContentLoaded", () => {
      const status = document.getElementById("scan-status");
      if (!status) return;
      new MutationObserver(() => {
        if (status.textContent) window.__sayTo(status.textContent);
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  const said = [];
  await page.exposeFunction("__sayTo", (words) => said.push(words));
  // Which API requests the page marked as its own looks.
  const looks = [];
  page.on("request", (req) => {
    const route = new URL(req.url()).pathname.split("/").slice(2).join("/");
    if (route.startsWith("api/")) looks.push([route, req.headers()["kestova-look"] === "1"]);
  });
  const cleanPage = async () => {
    const violations = await page.evaluate(() => window.__violations);
    assert.deepEqual(violations, [], "CSP violations");
    assert.deepEqual(problems, [], "console errors");
  };
  return { page, context, answers, cleanPage, said, looks };
}

async function ready(page, url) {
  await page.goto(url);
  await page.waitForSelector("body[data-ready]");
}

// The WCAG 2.1 A and AA rules of axe-core, on the screen as it stands.
const WCAG_21_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
async function assertAccessible(page, state) {
  const { violations } = await new AxeBuilder({ page }).withTags(WCAG_21_AA).analyze();
  const found = violations.map((v) => `${v.id} (${v.help}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  assert.deepEqual(found, [], `accessibility of the screen: ${state}`);
}

const CONTROLS = ["#rescan", "#servers button.server", "#addr", "#connect"];

// The controls among `selectors` whose box does not show: neither a border nor a background that
// differs from the card they sit on.
function shapeless(page, selectors) {
  return page.evaluate((selectors) => {
    const card = getComputedStyle(document.querySelector(".card")).backgroundColor;
    const clear = (color) => color === card || color === "transparent" || /^rgba\(.*, 0\)$/.test(color);
    return selectors.flatMap((selector) => [...document.querySelectorAll(selector)].map((node) => {
      const style = getComputedStyle(node);
      const border = parseFloat(style.borderTopWidth) > 0 && !clear(style.borderTopColor);
      return border || !clear(style.backgroundColor) ? null : selector;
    })).filter(Boolean);
  }, selectors);
}

// Those of `selectors` that are not wholly inside the window as it stands, unscrolled.
function outOfView(page, selectors) {
  return page.evaluate((selectors) => selectors.flatMap((selector) =>
    [...document.querySelectorAll(selector)].filter((node) => node.checkVisibility()).map((node) => {
      const box = node.getBoundingClientRect();
      const inside = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
      return inside ? null : `${selector} at ${Math.round(box.left)},${Math.round(box.top)}-${Math.round(box.right)},${Math.round(box.bottom)}`;
    }).filter(Boolean)), selectors);
}

// Clicks "다시 찾기" and holds the rescan request until the returned function is called, so that
// the working state can be checked at leisure.
async function rescanHeld(page) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route("**/api/scan", async (route) => {
    await held;
    await route.continue();
  });
  await page.click("#rescan");
  await page.waitForSelector('body[data-busy="scan"]');
  return release;
}

function shot(page, name) {
  return page.screenshot({ path: path.join(ARTIFACTS, name), fullPage: false });
}

before(async () => {
  assert.ok(onlyLoopback(), "run these tests through run-in-netns");
  assert.ok(HARNESS, "KESTOVA_HELPER_HARNESS names the harness program");
  assert.ok(DEVSERVER, "KESTOVA_DEVSERVER names the stand-in server");
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await kestova("127.0.6.2", "1.4.0");
  await devserver("127.0.6.3", "1.5.0");
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.close();
  for (const child of children) child.kill();
});

test("the list shows the found servers in the Pretendard fonts, in a small and a large window", async () => {
  const helper = await startHelper(["--saved", "192.168.0.13:8300"]);
  try {
    for (const [width, height] of [[480, 640], [1280, 800]]) {
      const { page, context, answers, cleanPage } = await openPage(width, height);
      await ready(page, helper.url);
      const items = page.locator("#servers button.server");
      assert.deepEqual(await items.evaluateAll((b) => b.map((x) => x.dataset.addr)),
                       ["127.0.6.2:8300", "127.0.6.3:8300"]);
      assert.match(await items.nth(0).innerText(), /127\.0\.6\.2[\s\S]*포트 8300 · 판 1\.4\.0/);
      assert.equal(await page.locator("#saved-addr").innerText(), "192.168.0.13:8300");
      assert.equal(await page.locator("#reason").isHidden(), true);
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return ["400", "600", "800"].map((w) => document.fonts.check(`${w} 16px Pretendard`));
      });
      assert.deepEqual(fonts, [true, true, true]);
      for (const weight of ["Regular", "SemiBold", "ExtraBold"]) {
        assert.ok(answers.some(([p, s]) => p.endsWith(`/fonts/Pretendard-${weight}.subset.woff2`) && s === 200),
                  `${weight} font answered`);
      }
      const wide = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
      assert.equal(wide, false, "no horizontal scrolling");
      await shot(page, `connect-${width}x${height}.png`);
      await assertAccessible(page, `list, ${width}x${height}`);
      await cleanPage();
      await context.close();
    }
  } finally {
    helper.stop();
  }
});

test("with nothing found the screen shows the reason", async () => {
  const helper = await startHelper(["--nets", "127.0.9.0/30", "--reason", NONE_FOUND]);
  try {
    const { page, context, cleanPage } = await openPage(480, 640);
    await ready(page, helper.url);
    assert.equal(await page.locator("#reason").innerText(), NONE_FOUND);
    assert.equal(await page.locator("#servers-empty").isVisible(), true);
    await shot(page, "connect-none-480x640.png");
    await assertAccessible(page, "none found");
    await cleanPage();
    await context.close();
  } finally {
    helper.stop();
  }
});

test("a refused address shows the helper's exact message beside the field", async () => {
  const helper = await startHelper();
  try {
    const { page, context, cleanPage } = await openPage(480, 640);
    await ready(page, helper.url);
    const cases = [
      ["203.0.113.5", NOT_PRIVATE],
      ["", ADDRESS_EMPTY],
      ["192.168.0.13:0", ADDRESS_PORT],
      ["http://127.0.6.6/web/", NO_ANSWER("127.0.6.6:8300")],
    ];
    for (const [typed, message] of cases) {
      await page.fill("#addr", typed);
      await page.press("#addr", "Enter");
      await page.waitForSelector('#msg[data-kind="error"]');
      await page.waitForFunction((m) => document.querySelector("#msg").textContent === m, message);
      assert.equal(await page.locator("#addr").getAttribute("aria-invalid"), "true");
    }
    await shot(page, "connect-refused-480x640.png");
    await assertAccessible(page, "refused address");
    await cleanPage();
    await context.close();
  } finally {
    helper.stop();
  }
});

test("a rescan shows that it is working and then the new list", async () => {
  const helper = await startHelper();
  try {
    const { page, context, cleanPage } = await openPage(480, 640);
    await ready(page, helper.url);
    assert.equal(await page.locator("#servers button.server").count(), 2);
    await kestova("127.0.6.5", "2.0.0");
    await silent("127.0.6.4");  // holds the rescan for the health probe's time-out
    const release = await rescanHeld(page);
    assert.equal(await page.locator("#rescan").isDisabled(), true);
    assert.equal(await page.locator("#rescan-label").innerText(), "찾는 중…");
    await shot(page, "connect-rescanning-480x640.png");
    await assertAccessible(page, "rescanning");
    release();
    await page.waitForSelector("body:not([data-busy])", { timeout: 20000 });
    const addrs = await page.locator("#servers button.server").evaluateAll((b) => b.map((x) => x.dataset.addr));
    assert.deepEqual(addrs, ["127.0.6.2:8300", "127.0.6.3:8300", "127.0.6.5:8300"]);
    assert.equal(await page.locator("#scan-status").innerText(), "서버 3대를 찾았어요.");
    await cleanPage();
    await context.close();
  } finally {
    helper.stop();
  }
});

test("clicking a server saves it and takes the window to its /web/ page", async () => {
  const helper = await startHelper();
  try {
    const { page, context, cleanPage } = await openPage(480, 640);
    await ready(page, helper.url);
    await cleanPage();
    await page.locator('#servers button[data-addr="127.0.6.3:8300"]').click();
    await page.waitForURL("http://127.0.6.3:8300/web/");
    assert.match(await page.locator("body").innerText(), /버전 1\.5\.0/);
    const started = Date.now();
    const result = await helper.result();
    const waited = Date.now() - started;
    assert.deepEqual(result, { ok: true, server: "127.0.6.3:8300", url: "http://127.0.6.3:8300/web/", version: "1.5.0" });
    assert.ok(waited < 6000, `the helper ended ${waited} ms after the page moved on`);
    const saved = JSON.parse(fs.readFileSync(path.join(helper.home, "client.json"), "utf8"));
    assert.equal(saved.server, "127.0.6.3:8300");
    await context.close();
  } finally {
    helper.stop();
  }
});

test("a connect whose save fails leaves the screen in place with the no-answer message", async () => {
  const blocker = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "kestova-home-")), "file");
  fs.writeFileSync(blocker, "");
  const helper = await startHelper([], path.join(blocker, "home"));
  try {
    const { page, context } = await openPage(480, 640);
    await ready(page, helper.url);
    await page.locator('#servers button[data-addr="127.0.6.2:8300"]').click();
    await page.waitForFunction((m) => document.querySelector("#msg").textContent === m, CONNECT_LOST);
    assert.equal(new URL(page.url()).pathname.endsWith("/connect.html"), true);
    assert.equal(await page.locator("#rescan").isDisabled(), false, "the screen can be used again");
    await context.close();
  } finally {
    helper.stop();
  }
});

// What the live region said, without the loading words that may come before its observer.
const spoken = (said) => said.filter((words) => words !== LOADING);
const listed = (page) => page.locator("#servers button.server").evaluateAll((b) => b.map((x) => x.dataset.addr));

// The screen's own looks wait for seconds each: these tests run side by side, each on addresses of
// its own.
describe("a screen with no server", { concurrency: true }, () => {
  test("with no server the screen waits, says so once, and connects by itself when the saved server comes up", async () => {
    // Saved beyond the scanned networks, as behind a router: only the look's own probe finds it.
    const saved = "127.0.11.5:8300";
    const helper = await startHelper(["--nets", "127.0.10.0/29", "--saved", saved, "--reason", SAVED_SILENT(saved)]);
    try {
      const { page, context, cleanPage, said, looks } = await openPage(480, 640);
      const opened = Date.now();
      await ready(page, helper.url);
      assert.equal(await page.locator("#scan-status").innerText(), WAIT_CONNECT);
      assert.equal(await page.locator("#reason").innerText(), SAVED_SILENT(saved));
      await page.evaluate(() => document.fonts.ready);
      await shot(page, "connect-waiting-480x640.png");
      await assertAccessible(page, "waiting for the server");
      await cleanPage();
      // The first look, at 5 s, finds nothing and says nothing; the server comes up after it.
      await until(() => looks.some(([route]) => route === "api/scan"), "the first look", 10000);
      await page.waitForSelector("#found:not([data-busy])");
      assert.ok(Date.now() - opened >= 4900, "the first look came early");
      await kestova("127.0.11.5", "1.6.0");
      await page.waitForURL(`http://${saved}/web/`, { timeout: 25000 });
      const took = Date.now() - opened;
      assert.ok(took > 14500 && took < 24000, `connected ${took} ms after the screen opened, not at the second look`);
      assert.deepEqual(spoken(said), [WAIT_CONNECT, AUTO_CONNECTING(saved)]);
      assert.deepEqual(looks, [["api/state", false], ["api/scan", true], ["api/scan", true], ["api/connect", true]]);
      assert.deepEqual(await helper.result(), { ok: true, server: saved, url: `http://${saved}/web/`, version: "1.6.0" });
      assert.equal(JSON.parse(fs.readFileSync(path.join(helper.home, "client.json"), "utf8")).server, saved);
      await context.close();
    } finally {
      helper.stop();
    }
  });

  // A look that finds servers lists them where the user is to choose: asked to change the server, or
  // several of them, or the user has done something on the screen.
  test("a look lists what it finds, and connects nothing, where the user chooses", async () => {
    const cases = [
      { what: "--setup", nets: "127.0.10.8/29", extra: ["--setup", "1", "--saved", "127.0.10.10:8300"], up: ["127.0.10.10"], first: WAIT_LIST },
      { what: "two servers", nets: "127.0.10.16/29", up: ["127.0.10.18", "127.0.10.19"], first: WAIT_CONNECT },
      { what: "typing", nets: "127.0.10.24/29", saved: "127.0.10.26:8300", up: ["127.0.10.26"], act: (p) => p.type("#addr", "192.") },
      { what: "a click", nets: "127.0.10.32/29", saved: "127.0.10.34:8300", up: ["127.0.10.34"], act: (p) => p.mouse.click(5, 5) },
      { what: "a key", nets: "127.0.10.40/29", up: ["127.0.10.42"], act: (p) => p.keyboard.press("Tab") },
    ];
    await Promise.all(cases.map(async (c) => {
      const extra = c.extra ?? (c.saved ? ["--saved", c.saved] : []);
      const helper = await startHelper(["--nets", c.nets, ...extra]);
      try {
        const { page, context, cleanPage, said, looks } = await openPage(480, 640);
        await ready(page, helper.url);
        if (c.act) {
          await c.act(page);
          await until(() => said.includes(WAIT_LIST), `${c.what}: the status after the user's action`, 3000);
        }
        for (const host of c.up) await kestova(host, "1.4.0");
        await page.waitForFunction((words) => document.querySelector("#scan-status").textContent === words,
                                   LOOK_FOUND(c.up.length), { timeout: 12000 });
        assert.deepEqual(await listed(page), c.up.map((host) => `${host}:${PORT}`), c.what);
        await page.waitForTimeout(1500);
        assert.ok(page.url().endsWith("/connect.html"), `${c.what}: the page moved on`);
        assert.deepEqual(spoken(said), c.act ? [WAIT_CONNECT, WAIT_LIST, LOOK_FOUND(c.up.length)]
                                             : [c.first, LOOK_FOUND(c.up.length)], c.what);
        assert.ok(!looks.some(([route]) => route === "api/connect"), `${c.what}: a connect was made`);
        if (c.what === "--setup") {
          await shot(page, "connect-look-found-480x640.png");
          await assertAccessible(page, "servers found by a look");
        }
        await cleanPage();
        await context.close();
      } finally {
        helper.stop();
      }
    }));
  });

  // On the page's own clock, run fast: looks after 5, 10, 20 and 30 s, then every 30 s, for 15
  // minutes; then the screen stops and says so. Each look is one scan line in the log.
  test("the looks come at growing intervals and stop after 15 minutes", async () => {
    const helper = await startHelper(["--nets", "127.0.10.48/29"]);
    try {
      const { page, context, cleanPage, said, looks } = await openPage(480, 640);
      // Paused, so that only runFor moves the page's time: however slow the machine, no look comes
      // early.
      const start = new Date("2026-12-21T08:00:00");
      await page.clock.install({ time: start });
      await page.clock.pauseAt(new Date(start.getTime() + 1000));
      await ready(page, helper.url);
      const scans = () => looks.filter(([route]) => route === "api/scan").length;
      const lookDone = async (n) => {
        await until(() => scans() === n, `look ${n}`, 5000);
        await page.waitForSelector("#found:not([data-busy])");
      };
      const waits = [5, 10, 20, 30];
      let at = 0;
      for (let n = 0; ; n += 1) {
        const wait = waits[Math.min(n, waits.length - 1)];
        if (at + wait > 15 * 60) break;
        await page.clock.runFor(wait * 1000 - 50);
        await page.waitForTimeout(30);
        assert.equal(scans(), n, `a look before ${at + wait} s`);
        await page.clock.runFor(50);
        await lookDone(n + 1);
        at += wait;
      }
      assert.equal(scans(), 31);
      assert.equal(await page.locator("#scan-status").innerText(), WAIT_STOPPED);
      await page.clock.runFor(10 * 60 * 1000);
      await page.waitForTimeout(100);
      assert.equal(scans(), 31, "a look after the stop");
      assert.deepEqual(spoken(said), [WAIT_CONNECT, WAIT_STOPPED]);
      assert.ok(looks.every(([route, look]) => look === (route === "api/scan")), "every look marked, nothing else");
      const log = fs.readFileSync(path.join(helper.home, "client.log"), "utf8");
      assert.equal(log.split("\n").filter((line) => line.includes(" 훑기 ")).length, 1 + 31);
      // 다시 찾기 looks again, as the user's own; finding nothing, the screen waits once more.
      await page.click("#rescan");
      await page.waitForFunction((words) => document.querySelector("#scan-status").textContent === words, SCAN_NONE_WAIT);
      assert.deepEqual(looks.at(-1), ["api/scan", false]);
      await page.clock.runFor(5000);
      await lookDone(33);
      await cleanPage();
      await context.close();
    } finally {
      helper.stop();
    }
  });
});

test("in forced colours every control keeps its shape, a rescan shows its bar and an error its mark", async () => {
  const helper = await startHelper();
  try {
    const { page, context, cleanPage } = await openPage(480, 640, { forcedColors: "active" });
    await ready(page, helper.url);
    assert.equal(await page.evaluate(() => matchMedia("(forced-colors: active)").matches), true);
    assert.deepEqual(await shapeless(page, CONTROLS), [], "controls without a visible box");
    await shot(page, "connect-forced-colors-480x640.png");
    await assertAccessible(page, "forced colours, list");

    await page.fill("#addr", "203.0.113.5");
    await page.press("#addr", "Enter");
    await page.waitForSelector('#msg[data-kind="error"]');
    assert.deepEqual(await shapeless(page, ["#msg"]), [], "the error without a box");
    const mark = await page.evaluate(() => getComputedStyle(document.querySelector("#msg"), "::before").content);
    assert.notEqual(mark, "none", "the error has a mark before its words");
    await shot(page, "connect-forced-colors-refused-480x640.png");
    await assertAccessible(page, "forced colours, refused address");

    const release = await rescanHeld(page);
    // Its moving part runs across the bar: looked at once it is inside.
    const bar = await (await page.waitForFunction(() => {
      const node = document.querySelector(".bar");
      const moving = getComputedStyle(node, "::before");
      const [left, width] = [parseFloat(moving.left), parseFloat(moving.width)];
      return left >= 0 && width > 0 && left + width <= node.clientWidth && {
        height: node.getBoundingClientRect().height, color: moving.backgroundColor,
        behind: getComputedStyle(node).backgroundColor,
        card: getComputedStyle(document.querySelector(".card")).backgroundColor };
    })).jsonValue();
    assert.ok(bar.height >= 3, `the bar is ${bar.height} px high`);
    assert.ok(bar.color !== bar.behind && bar.color !== bar.card, `the moving part shows: ${JSON.stringify(bar)}`);
    await shot(page, "connect-forced-colors-rescanning-480x640.png");
    await assertAccessible(page, "forced colours, rescanning");
    release();
    await page.waitForSelector("body:not([data-busy])", { timeout: 20000 });
    await cleanPage();
    await context.close();
  } finally {
    helper.stop();
  }
});

test("a short window at 200 % and 150 % keeps the found servers and the address field in view", async () => {
  const found = await startHelper(["--saved", "192.168.0.13:8300"]);
  const none = await startHelper(["--nets", "127.0.9.0/30", "--saved", "192.168.0.13:8300", "--reason", SAVED_SILENT("192.168.0.13:8300")]);
  try {
    // 1280x800 at 200 %; 800x600 at 150 %; a window of 960x600 at 150 %.
    for (const [width, height, scale] of [[640, 400, 2], [533, 400, 1.5], [640, 400, 1.5]]) {
      for (const [helper, what] of [[found, "two found"], [none, "none found"]]) {
        const { page, context, cleanPage } = await openPage(width, height, { deviceScaleFactor: scale });
        await ready(page, helper.url);
        await shot(page, `connect-short-${what.replace(" ", "-")}-${width}x${height}@${scale}.png`);
        const wanted = ["#servers button.server", "#servers-empty", "#addr", "#connect"];
        assert.deepEqual(await outOfView(page, wanted), [], `${what}, ${width}x${height} at ${scale}`);
        assert.deepEqual(await shapeless(page, CONTROLS), [], "controls without a visible box");
        const wide = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
        assert.equal(wide, false, "no horizontal scrolling");
        if (scale === 2) await assertAccessible(page, `${what}, ${width}x${height} at ${scale}`);
        await cleanPage();
        await context.close();
      }
    }
  } finally {
    found.stop();
    none.stop();
  }
});

test("a larger text size in the browser enlarges every text, and nothing spills", async () => {
  const helper = await startHelper(["--saved", "192.168.0.13:8300"]);
  try {
    const { page, context, cleanPage } = await openPage(1280, 800);
    const sizes = () => page.evaluate(() => ["body", "#addr", ".server .host", "footer"].map(
      (selector) => parseFloat(getComputedStyle(document.querySelector(selector)).fontSize)));
    await ready(page, helper.url);
    const usual = await sizes();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Page.setFontSizes", { fontSizes: { standard: 32, fixed: 26 } });
    await page.waitForFunction((body) => parseFloat(getComputedStyle(document.body).fontSize) > body, usual[0]);
    const larger = await sizes();
    assert.deepEqual(larger, usual.map((size) => size * 2), "every text twice as large");
    const spilled = await page.evaluate(() => [...document.querySelectorAll("button, input, .count")]
      .filter((node) => node.checkVisibility() && (node.scrollWidth > node.clientWidth + 1 || node.scrollHeight > node.clientHeight + 1))
      .map((node) => node.id || node.className));
    assert.deepEqual(spilled, [], "controls whose text spills out of them");
    const wide = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
    assert.equal(wide, false, "no horizontal scrolling");
    await shot(page, "connect-text-200-1280x800.png");
    await cleanPage();
    await context.close();
  } finally {
    helper.stop();
  }
});
