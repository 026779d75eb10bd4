// The browser version's screens, taken by Chromium itself (make screenshots-web): a landscape phone
// (844 x 390 at twice the density), a laptop (1280 x 800) and the page on a portrait phone
// (390 x 844), each played through the page's driver against the quiz server.
//
//   node tests/web/screenshots.mjs SITE_DIR SERVER_PROGRAM OUT_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { driver, launchChromium, startQuizServer } from './support.mjs';

const [site, serverProgram, outDir] = process.argv.slice(2);
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const NOW = 1798761600;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarncup-shots-web-'));
const server = await startQuizServer(serverProgram, {
  dir: work, site, content: path.join(sourceDir, 'assets/db/content'),
  friends: path.join(sourceDir, 'server/dev-friends.json'),
});
const browser = await launchChromium();
fs.mkdirSync(outDir, { recursive: true });

const shapes = [
  { name: '844x390', viewport: { width: 844, height: 390 }, scale: 2, mobile: true },
  { name: '1280x800', viewport: { width: 1280, height: 800 }, scale: 1, mobile: false },
  { name: '390x844-portrait', viewport: { width: 390, height: 844 }, scale: 2, mobile: true, few: true },
];

for (const shape of shapes) {
  const context = await browser.newContext({
    viewport: shape.viewport, deviceScaleFactor: shape.scale, isMobile: shape.mobile, hasTouch: shape.mobile,
  });
  const page = await context.newPage();
  const game = driver(page);
  const shot = async (name) => {
    await page.waitForTimeout(100);
    await page.screenshot({ path: path.join(outDir, `${shape.name}-${name}.png`) });
  };
  await page.goto(`${server.url}/play/?drive=1&now=${NOW}`);
  await page.evaluate(() => window.tarncup.ready);
  await game.advance(1);
  await game.tap('No thanks');
  await game.advance(1);
  await shot('menu');
  await game.tap('WARM UP STAGES');
  await game.advance(3.2);
  await game.tap('CONTINUE');
  await game.advance(2.5);
  if (!shape.few) await shot('stages');
  await game.drive('tap-name button 0');
  await game.advance(2.5);
  await shot('question');
  if (!shape.few) {
    await game.drive('key 1');
    await game.advance(0.6);
    await shot('answered');
    for (let i = 1; i < 10; ++i) {
      await game.advance(1.5);
      await game.drive('key 1');
      await game.advance(1.1);
    }
    await game.advance(3);
    await shot('result');
  }
  await context.close();
}
await browser.close();
await server.stop();
fs.rmSync(work, { recursive: true, force: true });
console.log(`screenshots-web: ${fs.readdirSync(outDir).length} screens in ${outDir}`);
