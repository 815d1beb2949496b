// The whole start in Chromium once, with the Windows launcher under Wine on a lab LAN: the
// launcher scans the lab PC's network, finds the stand-in server on another lab host and opens
// the screen through our recorder as msedge.exe, whose record hands this test the screen's URL.
// Run through run-in-lab only: in the lab PC's namespace, with a Wine prefix whose wineserver
// runs there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../chromium.mjs";
import { clickTheFoundServer, exitWithin, until } from "../launcher-flow.mjs";

const { WINE, KESTOVA_WINE_LAUNCHER, KESTOVA_WINE_RECORDER, KESTOVA_LAB_SERVER, KESTOVA_LAB_NET } = process.env;

// Drive Z: is the Unix root in every prefix.
const winpath = (file) => "Z:" + file.replaceAll("/", "\\");

// Nothing here may run where other networks than the lab's are reachable.
function onlyTheLab() {
  return Object.entries(os.networkInterfaces()).every(([name, addresses]) =>
    name === "lo" ||
    addresses.every((a) => (a.family === "IPv4" ? a.address.startsWith(KESTOVA_LAB_NET) : a.address.startsWith("fe80:"))));
}

test("kestova.exe's connection screen, a click, and the app's /web/ page", async () => {
  assert.ok(WINE && KESTOVA_WINE_LAUNCHER && KESTOVA_WINE_RECORDER && KESTOVA_LAB_SERVER && KESTOVA_LAB_NET,
    "run this test through run-in-lab");
  assert.ok(onlyTheLab(), "run this test through run-in-lab");
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kestova-wine-launcher-"));
  const record = path.join(work, "record");
  fs.copyFileSync(KESTOVA_WINE_RECORDER, path.join(work, "msedge.exe"));
  // Into a file: Wine's services, started with the first program, keep what it inherits open.
  const output = path.join(work, "launcher.out");
  const outputFd = fs.openSync(output, "w");
  const browser = await launchChromium();
  let launcher;
  try {
    launcher = spawn(WINE, [KESTOVA_WINE_LAUNCHER, "--setup", "--report", winpath(path.join(work, "r.json"))], {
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
    await clickTheFoundServer({ browser, screenUrl: edgeStart[1], server: KESTOVA_LAB_SERVER, exitedWithin, work });
  } catch (error) {
    process.stderr.write(fs.readFileSync(output));
    throw error;
  } finally {
    fs.closeSync(outputFd);
    await browser.close();
    launcher?.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
