// The whole start in Chromium once, with the Linux launcher: KESTOVA_EDGE is a script that hands
// the screen's URL over to this test; the stand-in server listens on 127.0.0.1. Run through
// run-in-netns only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { launchChromium, onlyLoopback } from "./chromium.mjs";
import { clickTheFoundServer, exitWithin, until } from "./launcher-flow.mjs";

const LAUNCHER = process.env.KESTOVA_LAUNCHER;
const DEVSERVER = process.env.KESTOVA_DEVSERVER;

test("the launcher's connection screen, a click, and the app's /web/ page", async () => {
  assert.ok(onlyLoopback(), "run these tests through run-in-netns");
  assert.ok(LAUNCHER && DEVSERVER, "KESTOVA_LAUNCHER and KESTOVA_DEVSERVER name the programs");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kestova-launcher-"));
  const urlFile = path.join(work, "screen-url");
  const edge = path.join(work, "msedge");
  fs.writeFileSync(edge, `#!/bin/sh\nfor last; do :; done\nprintf '%s' "\${last#--app=}" > '${urlFile}'\n`, { mode: 0o755 });

  const server = spawn(DEVSERVER, ["--listen", "127.0.0.1:8300", "--version", "1.4.0", "--tag", "1.4.0+b"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const browser = await launchChromium();
  try {
    await readline.createInterface({ input: server.stdout })[Symbol.asyncIterator]().next();
    const launcher = spawn(LAUNCHER, ["--setup", "--report", path.join(work, "r.json")], {
      env: { ...process.env, KESTOVA_CLIENT_HOME: path.join(work, "home"), KESTOVA_EDGE: edge },
      stdio: "inherit",
    });
    const exitedWithin = exitWithin(launcher);
    const screenUrl = await until(() => fs.existsSync(urlFile) && fs.readFileSync(urlFile, "utf8"), "the screen's URL");
    await clickTheFoundServer({ browser, screenUrl, server: "127.0.0.1:8300", exitedWithin, work });
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
