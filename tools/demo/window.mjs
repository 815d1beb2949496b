// The demo's browser window, in Chromium inside the demo's namespace; started by app-window.
//   node window.mjs URL PICTURE                       an app window: the page, photographed once loaded
//   node window.mjs URL PICTURE SERVER SCREEN_PICTURE the connection screen: photographed once SERVER
//                                                     is listed, SERVER clicked as a user would, then
//                                                     the page it leads to (that server's /web/)
//   node window.mjs URL PICTURE by-itself SCREEN_PICTURE  the connection screen, photographed while
//                                                     it waits for its server; nobody clicks: the
//                                                     page it goes to by itself
// With KESTOVA_DEMO_DISPLAY set the window is shown on that desktop and stays open until the demo
// ends; the pictures are taken all the same.
import fs from "node:fs";
import { launchChromium } from "../../tests/browser/chromium.mjs";

const [url, picture, server, screenPicture] = process.argv.slice(2);
const display = process.env.KESTOVA_DEMO_DISPLAY;
if (display) process.env.DISPLAY = display;

// The demo waits for the file to appear, so it appears whole.
async function photograph(page, file) {
  await page.screenshot({ path: `${file}.tmp.png` });
  fs.renameSync(`${file}.tmp.png`, file);
}

const browser = await launchChromium({ headless: !display });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (server === "by-itself") {
    await page.setViewportSize({ width: 560, height: 720 });
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector("#scan-status")?.textContent.startsWith("서버가 켜지기를"),
                               undefined, { timeout: 15000 });
    await page.evaluate(() => document.fonts.ready);
    await photograph(page, screenPicture);
    await page.waitForURL(/\/web\/$/, { timeout: 90000 });
    await page.setViewportSize({ width: 1280, height: 800 });
  } else if (server) {
    await page.setViewportSize({ width: 560, height: 720 });
    await page.goto(url);
    const button = page.locator(`#servers button.server[data-addr="${server}"]`);
    await button.waitFor({ timeout: 15000 });
    await page.evaluate(() => document.fonts.ready);
    await photograph(page, screenPicture);
    await button.click();
    await page.waitForURL(`http://${server}/web/`, { timeout: 15000 });
    await page.setViewportSize({ width: 1280, height: 800 });
  } else {
    await page.goto(url, { timeout: 15000 });
  }
  await photograph(page, picture);
} catch (error) {
  await browser.close();
  throw error;
}
if (display) await new Promise(() => {});
await browser.close();
