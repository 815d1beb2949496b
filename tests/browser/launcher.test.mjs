// The whole start in Chromium once: the real launcher, asked to change the server (--setup), opens
// the connection screen through KESTOVA_EDGE (a script that hands the URL over to this test); the
// user clicks the found server; the window lands on the stand-in server's /web/ page and the
// launcher ends with 0, the server saved. Run through run-in-netns only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { launchChromium, onlyLoopback } from "./chromium.mjs";

const LAUNCHER = process.env.KESTOVA_LAUNCHER;
const DEVSERVER = process.env.KESTOVA_DEVSERVER;

function until(check, what, limitMs = 15000) {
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
    const exited = new Promise((resolve) => launcher.on("exit", (code) => resolve(code)));
    const url = await until(() => fs.existsSync(urlFile) && fs.readFileSync(urlFile, "utf8"), "the screen's URL");
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]{24}\/connect\.html$/);

    const page = await browser.newPage({ viewport: { width: 480, height: 640 } });
    await page.goto(url);
    await page.click('#servers button.server[data-addr="127.0.0.1:8300"]');
    await page.waitForURL("http://127.0.0.1:8300/web/");
    assert.match(await page.locator("h1").innerText(), /케스토바/);

    const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r("still running"), 10000))]);
    assert.equal(code, 0);
    const report = JSON.parse(fs.readFileSync(path.join(work, "r.json"), "utf8"));
    assert.equal(report.mode, "page");
    assert.equal(report.opened, "edge");
    assert.deepEqual(report.result, {
      ok: true, server: "127.0.0.1:8300", url: "http://127.0.0.1:8300/web/", version: "1.4.0",
    });
    assert.equal(JSON.parse(fs.readFileSync(path.join(work, "home", "client.json"), "utf8")).server, "127.0.0.1:8300");
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
