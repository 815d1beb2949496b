// Debian's Chromium for the browser tests: found on PATH (or named by CHROMIUM), never downloaded,
// started with the flags that keep it off the network. The tests and the demo start it only inside
// network namespaces of their own.
import { execFileSync } from "node:child_process";
import os from "node:os";
import { chromium } from "playwright-core";

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// Nothing here may run where real networks are reachable.
export function onlyLoopback() {
  return Object.keys(os.networkInterfaces()).every((name) => name === "lo");
}

// Headless unless told otherwise (the demo shows its windows on a desktop).
export function launchChromium({ headless = true } = {}) {
  return chromium.launch({
    headless,
    executablePath: chromiumPath(),
    args: [
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-gpu",
    ],
  });
}
