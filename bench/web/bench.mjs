// The browser version's figures (make bench-web): what a first visit downloads, the time from
// navigation to the first drawn frame, and what a drawn frame costs the page, in Debian's headless
// Chromium against the reference quiz server on loopback, each beside its budget.
//
//   node bench/web/bench.mjs SITE_DIR SERVER_PROGRAM
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, startQuizServer } from '../../tests/web/support.mjs';

const [site, serverProgram] = process.argv.slice(2);
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const VIEWPORT = { width: 1280, height: 800 };
const RUNS = 5;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarncup-bench-web-'));
const server = await startQuizServer(serverProgram, {
  dir: work, site, content: path.join(sourceDir, 'assets/db/content'),
  friends: path.join(sourceDir, 'server/dev-friends.json'),
});
const browser = await launchChromium();

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const percentile = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)]; };

// A first visit in a fresh profile: every byte comes over the wire, compressed as the server sends it.
async function firstVisit() {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  const transfers = [];
  page.on('requestfinished', async (request) => {
    const sizes = await request.sizes().catch(() => null);
    if (sizes) transfers.push({ url: request.url(), bytes: sizes.responseBodySize + sizes.responseHeadersSize });
  });
  await page.goto(`${server.url}/play/`);
  await page.waitForFunction(() => window.tarncupFirstFrameMs, null, { timeout: 60000 });
  const firstFrameMs = await page.evaluate(() => window.tarncupFirstFrameMs);
  await page.waitForLoadState('networkidle');
  return { context, page, firstFrameMs, transfers };
}

// Design points (480 x 320, y up) to page pixels under the game's fill-and-crop policy.
function pagePoint(x, y) {
  const scale = Math.max(VIEWPORT.width / 480, VIEWPORT.height / 320);
  return { x: VIEWPORT.width / 2 + (x - 240) * scale, y: VIEWPORT.height / 2 - (y - 160) * scale };
}

const firstFrames = [];
let transfers = [];
for (let run = 0; run < RUNS; ++run) {
  const visit = await firstVisit();
  firstFrames.push(visit.firstFrameMs);
  if (run === 0) transfers = visit.transfers;
  if (run < RUNS - 1) await visit.context.close();
  else {
    // The last visit goes on to the stage carousel with its leaderboard, a player's clicks, and the
    // frames of the ten seconds after its help closes are timed (update and draw, as the page runs them).
    const { page } = visit;
    const click = async (x, y) => { const p = pagePoint(x, y); await page.mouse.click(p.x, p.y); };
    await click(240, 132); // No thanks
    await page.waitForTimeout(1500);
    await click(240, 146); // WARM UP STAGES
    await page.waitForTimeout(4000);
    // The help's CONTINUE; timing starts with its close, the carousel's scroll to the first stage
    // and the leaderboard's arrival.
    await page.evaluate(() => { Module.frameTimes = []; });
    await click(240, 91);
    await page.waitForTimeout(10000);
    const frames = await page.evaluate(() => Module.frameTimes);
    await page.screenshot({ path: path.join(work, 'carousel.png') });
    if (!frames.length) throw new Error("no frame was timed");
    var frameMedian = median(frames), frameP99 = percentile(frames, 0.99), frameCount = frames.length;
  }
}

const total = transfers.reduce((s, t) => s + t.bytes, 0);
const mb = (b) => (b / 1e6).toFixed(2) + ' MB';
const largest = [...transfers].sort((a, b) => b.bytes - a.bytes).slice(0, 4)
  .map((t) => `${path.basename(new URL(t.url).pathname) || 'index.html'} ${mb(t.bytes)}`).join(', ');
const rows = [
  ['Transfer of a first visit at 1280 x 800 (compressed)', mb(total), '< 8 MB', total < 8e6],
  ['First frame after navigation, median of ' + RUNS, median(firstFrames).toFixed(0) + ' ms', '< 1500 ms', median(firstFrames) < 1500],
  [`Drawn frame in the page, carousel, median (${frameCount} frames)`, frameMedian.toFixed(2) + ' ms', '< 16 ms', frameMedian < 16],
  ['Drawn frame in the page, carousel, p99', frameP99.toFixed(2) + ' ms', '< 16 ms', frameP99 < 16],
];
const width = Math.max(...rows.map((r) => r[0].length));
console.log(`| ${'Figure'.padEnd(width)} | Browser    | Budget    | Holds |`);
console.log(`|${'-'.repeat(width + 2)}|------------|-----------|-------|`);
for (const [name, value, budget, holds] of rows)
  console.log(`| ${name.padEnd(width)} | ${value.padEnd(10)} | ${budget.padEnd(9)} | ${(holds ? 'yes' : 'NO').padEnd(5)} |`);
console.log(`Largest parts: ${largest}; first frames ${firstFrames.map((f) => f.toFixed(0)).join(', ')} ms`);

await browser.close();
await server.stop();
if (process.env.TARNCUP_BENCH_KEEP) console.log(`kept ${work}`);
else fs.rmSync(work, { recursive: true, force: true });
