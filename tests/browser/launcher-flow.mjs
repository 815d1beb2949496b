// The whole start in Chromium, for either program: the launcher, asked to change the server
// (--setup), has opened the connection screen through its Edge stand-in; the user clicks the
// found server; the window lands on the stand-in server's /web/ page and the launcher ends with 0,
// the server saved. Or the saved server is still starting: the screen waits and connects by itself
// once it answers.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export function until(check, what, limitMs = 15000) {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      const value = check();
      if (value) return resolve(value);
      if (Date.now() - start > limitMs) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

// exitWithin(child)(ms): the child's exit code, or "still running" when it has not ended by then.
export function exitWithin(child) {
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return (limitMs) => Promise.race([exited, new Promise((r) => setTimeout(() => r("still running"), limitMs))]);
}

// screenUrl: the URL that the Edge stand-in was given; server: "host:port" of the one server found;
// exitedWithin: the launcher's exitWithin; work: the folder with r.json and home/.
export async function clickTheFoundServer({ browser, screenUrl, server, exitedWithin, work }) {
  const page = await openScreen(browser, screenUrl);
  await page.click(`#servers button.server[data-addr="${server}"]`);
  await landed({ page, server, exitedWithin, work });
}

export const WAIT_CONNECT = "서버가 켜지기를 기다리고 있어요 — 켜지면 바로 연결해요.";

// The screen of a start whose saved `server` does not answer yet: it says that it waits;
// `serverUp` starts the server 10 s after the screen opened, and the screen's next look (15 s
// after it opened) connects by itself.
export async function waitForTheSavedServer({ browser, screenUrl, server, serverUp, exitedWithin, work }) {
  const page = await openScreen(browser, screenUrl);
  const opened = Date.now();
  await page.waitForFunction((words) => document.querySelector("#scan-status").textContent === words, WAIT_CONNECT);
  await new Promise((resolve) => setTimeout(resolve, 10000 - (Date.now() - opened)));
  await serverUp();
  await page.waitForURL(`http://${server}/web/`, { timeout: 30000 });
  const took = Date.now() - opened;
  assert.ok(took > 14500, `connected ${took} ms after the screen opened, before its look at 15 s`);
  await landed({ page, server, exitedWithin, work });
}

async function openScreen(browser, screenUrl) {
  assert.match(screenUrl, /^http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]{24}\/connect\.html$/);
  const page = await browser.newPage({ viewport: { width: 480, height: 640 } });
  await page.goto(screenUrl);
  return page;
}

// The window is on the server's /web/ page; the launcher ends with 0, the server saved.
async function landed({ page, server, exitedWithin, work }) {
  assert.match(await page.locator("h1").innerText(), /케스토바/);
  assert.equal(await exitedWithin(10000), 0);
  const report = JSON.parse(fs.readFileSync(path.join(work, "r.json"), "utf8"));
  assert.equal(report.mode, "page");
  assert.equal(report.opened, "edge");
  assert.deepEqual(report.result, {
    ok: true, server, url: `http://${server}/web/`, version: "1.4.0",
  });
  assert.equal(JSON.parse(fs.readFileSync(path.join(work, "home", "client.json"), "utf8")).server, server);
}
