// The demo's user at the connection screen: opens the screen in Chromium, takes its picture once the
// found servers are listed, clicks the one to use as a user would, and follows the page to that
// server's /web/ (a second picture). Started by app-window inside the demo's namespace.
// Usage: node pick-server.mjs SCREEN_URL SERVER_ADDR SCREEN_PNG WINDOW_PNG
// With KESTOVA_DEMO_DISPLAY set the window is shown there and stays open until the demo ends.
import fs from "node:fs";
import { launchChromium } from "../../tests/browser/chromium.mjs";

const [url, addr, screenPicture, windowPicture] = process.argv.slice(2);
const display = process.env.KESTOVA_DEMO_DISPLAY;
if (display) process.env.DISPLAY = display;

// The demo waits for the file to appear, so it appears whole.
async function picture(page, file) {
  await page.screenshot({ path: `${file}.tmp.png` });
  fs.renameSync(`${file}.tmp.png`, file);
}

const browser = await launchChromium({ headless: !display });
try {
  const page = await browser.newPage({ viewport: { width: 560, height: 720 } });
  await page.goto(url);
  const server = page.locator(`#servers button.server[data-addr="${addr}"]`);
  await server.waitFor({ timeout: 15000 });
  await page.evaluate(() => document.fonts.ready);
  await picture(page, screenPicture);
  await server.click();
  await page.waitForURL(`http://${addr}/web/`, { timeout: 15000 });
  await page.setViewportSize({ width: 1280, height: 800 });
  await picture(page, windowPicture);
} catch (error) {
  await browser.close();
  throw error;
}
if (display) await new Promise(() => {});
await browser.close();
