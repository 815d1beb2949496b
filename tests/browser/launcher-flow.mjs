// The whole start in Chromium, for either program: the launcher, asked to change the server
// (--setup), has opened the connection screen through its Edge stand-in; the user clicks the
// found server; the window lands on the stand-in server's /web/ page and the launcher ends with 0,
// the server saved.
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
  assert.match(screenUrl, /^http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]{24}\/connect\.html$/);
  const page = await browser.newPage({ viewport: { width: 480, height: 640 } });
  await page.goto(screenUrl);
  await page.click(`#servers button.server[data-addr="${server}"]`);
  await page.waitForURL(`http://${server}/web/`);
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
