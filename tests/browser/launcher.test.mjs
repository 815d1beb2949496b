// The whole start in Chromium with the Linux launcher: KESTOVA_EDGE is a script that hands the
// screen's URL over to this test; the stand-in server listens on 127.0.0.1. Run through
// run-in-netns only.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { launchChromium, onlyLoopback } from "./chromium.mjs";
import { WAIT_CONNECT, clickTheFoundServer, exitWithin, until, waitForTheSavedServer } from "./launcher-flow.mjs";

const LAUNCHER = process.env.KESTOVA_LAUNCHER;
const DEVSERVER = process.env.KESTOVA_DEVSERVER;
const SERVER = "127.0.0.1:8300";

// The stand-in server on SERVER, once it listens; stop() waits for its end, so that the port is
// free for the next test.
async function serverUp() {
  const child = spawn(DEVSERVER, ["--listen", SERVER, "--version", "1.4.0", "--tag", "1.4.0+b"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  await readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]().next();
  return { stop: () => (child.kill(), ended) };
}

// Runs `body` with a started launcher (these arguments, a run report, a client home that holds
// `saved`), its exitWithin, the screen's URL once its Edge stand-in was given it, and the folder.
async function withLauncher(args, saved, body) {
  assert.ok(onlyLoopback(), "run these tests through run-in-netns");
  assert.ok(LAUNCHER && DEVSERVER, "KESTOVA_LAUNCHER and KESTOVA_DEVSERVER name the programs");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kestova-launcher-"));
  const urlFile = path.join(work, "screen-url");
  const edge = path.join(work, "msedge");
  fs.writeFileSync(edge, `#!/bin/sh\nfor last; do :; done\nprintf '%s' "\${last#--app=}" > '${urlFile}'\n`, { mode: 0o755 });
  if (saved) {
    fs.mkdirSync(path.join(work, "home"));
    fs.writeFileSync(path.join(work, "home", "client.json"), JSON.stringify({ server: saved }));
  }
  const browser = await launchChromium();
  const launcher = spawn(LAUNCHER, [...args, "--report", path.join(work, "r.json")], {
    env: { ...process.env, KESTOVA_CLIENT_HOME: path.join(work, "home"), KESTOVA_EDGE: edge },
    stdio: "inherit",
  });
  try {
    const exitedWithin = exitWithin(launcher);
    const screenUrl = await until(() => fs.existsSync(urlFile) && fs.readFileSync(urlFile, "utf8"), "the screen's URL");
    await body({ browser, screenUrl, exitedWithin, work });
  } finally {
    launcher.kill();
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

test("the launcher's connection screen, a click, and the app's /web/ page", async () => {
  const server = await serverUp();
  try {
    await withLauncher(["--setup"], "", (run) => clickTheFoundServer({ ...run, server: SERVER }));
  } finally {
    await server.stop();
  }
});

// Each waits for half a minute or so: side by side.
describe("screens with no server at first", { concurrency: true }, () => {
  test("the saved server starts 10 s after the screen opened: the screen connects by itself", async () => {
    let server;
    try {
      await withLauncher([], SERVER, (run) =>
        waitForTheSavedServer({ ...run, server: SERVER, serverUp: async () => (server = await serverUp()) }));
    } finally {
      await server?.stop();
    }
  });

  // The screen's looks, every few seconds, are not the user's: left alone it ends at the idle limit.
  // On a port of its own, where the other test's late server never answers.
  test("with --idle 30 and no server ever, the launcher ends at about 30 s with exit 2", async () => {
    const started = Date.now();
    await withLauncher(["--port", "8302", "--idle", "30"], "127.0.0.1:8302", async ({ browser, screenUrl, exitedWithin, work }) => {
      const page = await browser.newPage();
      await page.goto(screenUrl);
      await page.waitForFunction((words) => document.querySelector("#scan-status").textContent === words, WAIT_CONNECT);
      const code = await exitedWithin(40000);
      const took = (Date.now() - started) / 1000;
      assert.equal(code, 2);
      assert.ok(took >= 30 && took < 36, `ended after ${took} s`);
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(work, "r.json"), "utf8")).result, {});
    });
  });
});
