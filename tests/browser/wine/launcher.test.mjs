// The whole start in Chromium with the Windows launcher under Wine on a lab LAN: the launcher
// scans the lab PC's network, finds the stand-in server on another lab host (or, on another port,
// waits for it to start) and opens the screen through our recorder as msedge.exe, whose record
// hands this test the screen's URL. Run through run-in-lab only: in the lab PC's namespace, with a
// Wine prefix whose wineserver runs there.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { launchChromium } from "../chromium.mjs";
import { WAIT_CONNECT, clickTheFoundServer, exitWithin, until, waitForTheSavedServer } from "../launcher-flow.mjs";

const {
  WINE, KESTOVA_WINE_LAUNCHER, KESTOVA_WINE_RECORDER, KESTOVA_LAB_SERVER, KESTOVA_LAB_NET,
  KESTOVA_LAB_SERVER_NS, KESTOVA_DEVSERVER,
} = process.env;

// Drive Z: is the Unix root in every prefix.
const winpath = (file) => "Z:" + file.replaceAll("/", "\\");

// Nothing here may run where other networks than the lab's are reachable.
function onlyTheLab() {
  return Object.entries(os.networkInterfaces()).every(([name, addresses]) =>
    name === "lo" ||
    addresses.every((a) => (a.family === "IPv4" ? a.address.startsWith(KESTOVA_LAB_NET) : a.address.startsWith("fe80:"))));
}

// Runs `body` with kestova.exe started with these arguments and a run report, a client home that
// holds `saved`; `body` gets its exitWithin, the screen's URL from the Edge stand-in's start and
// the folder.
async function withLauncher(args, saved, body) {
  assert.ok(WINE && KESTOVA_WINE_LAUNCHER && KESTOVA_WINE_RECORDER && KESTOVA_LAB_SERVER && KESTOVA_LAB_NET &&
            KESTOVA_LAB_SERVER_NS && KESTOVA_DEVSERVER, "run this test through run-in-lab");
  assert.ok(onlyTheLab(), "run this test through run-in-lab");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kestova-wine-launcher-"));
  const record = path.join(work, "record");
  fs.copyFileSync(KESTOVA_WINE_RECORDER, path.join(work, "msedge.exe"));
  if (saved) {
    fs.mkdirSync(path.join(work, "home"));
    fs.writeFileSync(path.join(work, "home", "client.json"), JSON.stringify({ server: saved }));
  }
  // Into a file: Wine's services, started with the first program, keep what it inherits open.
  const output = path.join(work, "launcher.out");
  const outputFd = fs.openSync(output, "w");
  const browser = await launchChromium();
  let launcher;
  try {
    launcher = spawn(WINE, [KESTOVA_WINE_LAUNCHER, ...args, "--report", winpath(path.join(work, "r.json"))], {
      env: {
        ...process.env,
        KESTOVA_CLIENT_HOME: winpath(path.join(work, "home")),
        KESTOVA_EDGE: winpath(path.join(work, "msedge.exe")),
        KESTOVA_TEST_RECORD: winpath(record),
      },
      stdio: ["ignore", outputFd, outputFd],
    });
    const exitedWithin = exitWithin(launcher);
    // Wine's first start of a program in a fresh prefix can take several seconds.
    const edgeStart = await until(
      () => fs.existsSync(record) && /^command line: .*--app=(\S+)$/m.exec(fs.readFileSync(record, "utf8")),
      "the Edge stand-in's start", 60000);
    await body({ browser, screenUrl: edgeStart[1], exitedWithin, work });
  } catch (error) {
    process.stderr.write(fs.readFileSync(output));
    throw error;
  } finally {
    fs.closeSync(outputFd);
    await browser.close();
    launcher?.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

test("kestova.exe's connection screen, a click, and the app's /web/ page", () =>
  withLauncher(["--setup"], "", (run) => clickTheFoundServer({ ...run, server: KESTOVA_LAB_SERVER })));

// Each waits for half a minute or so: side by side, on ports of their own.
describe("kestova.exe's screens with no server at first", { concurrency: true }, () => {
  // On a port where the lab's server does not listen yet, so that the start finds nothing: a second
  // stand-in comes up there on the server's host 10 s after the screen opened.
  test("kestova.exe's screen waits for the saved server that starts late and connects by itself", async () => {
    const host = KESTOVA_LAB_SERVER.split(":")[0];
    const server = `${host}:8301`;
    let late;
    try {
      await withLauncher(["--port", "8301"], server, (run) => waitForTheSavedServer({
        ...run,
        server,
        serverUp: async () => {
          late = spawn("ip", ["netns", "exec", KESTOVA_LAB_SERVER_NS, KESTOVA_DEVSERVER, "--listen", server,
                              "--version", "1.4.0", "--tag", "1.4.0+b"], { stdio: ["ignore", "pipe", "inherit"] });
          await readline.createInterface({ input: late.stdout })[Symbol.asyncIterator]().next();
        },
      }));
    } finally {
      late?.kill();
    }
  });

  // The screen's looks are not the user's: left alone it ends at the idle limit.
  test("kestova.exe left alone with --idle 30 and no server ever ends at about 30 s with exit 2", async () => {
    const host = KESTOVA_LAB_SERVER.split(":")[0];
    await withLauncher(["--port", "8302", "--idle", "30"], `${host}:8302`, async ({ browser, screenUrl, exitedWithin, work }) => {
      const page = await browser.newPage();
      await page.goto(screenUrl);
      const opened = Date.now();
      await page.waitForFunction((words) => document.querySelector("#scan-status").textContent === words, WAIT_CONNECT);
      assert.equal(await exitedWithin(45000), 2);
      const took = (Date.now() - opened) / 1000;
      assert.ok(took >= 27 && took < 36, `ended ${took} s after the screen opened`);
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(work, "r.json"), "utf8")).result, {});
    });
  });
});
