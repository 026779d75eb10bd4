// The quiz server's public pages in Debian's Chromium, as a friend who taps a shared link meets
// them: a result page and the boards, each with its text checked, no console error, hostile names
// shown as text and nothing run, no sideways scrolling on a 360-pixel phone, and axe-core's
// accessibility rules with no serious or critical finding. With TARNCUP_SCREENSHOTS_DIR set the
// pages are also written there at 360 x 800 and 1280 x 800 (make screenshots-web).
//
//   node --test tests/web/pages.test.mjs      (TARNCUP_SERVER_PROGRAM)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchChromium, startQuizServer } from './support.mjs';

const serverProgram = process.env.TARNCUP_SERVER_PROGRAM;
const shots = process.env.TARNCUP_SCREENSHOTS_DIR;
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Names as Facebook may hand them over: markup, both quotes, a right-to-left override left open,
// scripts of every direction, and one far too long for its cell.
const HOSTILE = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>"\' \u202Eevil';
const PLAYERS = [
  { id: 'dev-4001', name: HOSTILE, device: 'pages-hostile-device', right: 9, ms: 2600 },
  { id: 'dev-4002', name: 'ليلى حسن', device: 'pages-arabic-device', right: 10, ms: 3100 },
  { id: 'dev-4003', name: 'Zoë Müller-Łukasiewicz', device: 'pages-latin-device', right: 7, ms: 2200 },
  { id: 'dev-4004', name: 'W'.repeat(120), device: 'pages-long-device', right: 5, ms: 4000 },
  { id: 'dev-4005', name: '王小明 👩‍👩‍👧', device: 'pages-cjk-device', right: 9, ms: 2600 },
];

let server, browser, work;
const shared = {}; // device -> the upload's share_url

// The game's scoring rule, in the single precision the game computes it in.
function points(ms, difficulty, count) {
  const f = Math.fround;
  const m = f([0, 1.0, 1.1, 1.2][difficulty]);
  const t = f(f(f(30 * 1000 - ms) / 75000) + 1);
  return Math.ceil(f(f(f(f(300000 * m) * t)) / count));
}

async function upload(player, quiz) {
  let form = `quiz[id]=${quiz.id}&device_token=${player.device}` +
    `&fb_access_token=dev.${player.id}.0123456789abcdef0123456789abcdef`;
  quiz.questions.slice(0, quiz.no_of_questions).forEach((q, i) => {
    const right = i < player.right;
    const p = `&quiz[questions][${i}]`;
    form += `${p}[question_id]=${q.id}${p}[is_correct]=${right ? 1 : 0}${p}[time_ms]=${player.ms}` +
      `${p}[score]=${right ? points(player.ms, q.difficulty, quiz.no_of_questions) : 0}`;
  });
  const answer = await (await fetch(`${server.url}/api/v1/quiz/score/save`, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: form,
  })).json();
  assert.equal(answer.success, true, JSON.stringify(answer));
  shared[player.device] = answer.share_url;
  return answer;
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarncup-pages-'));
  fs.writeFileSync(path.join(work, 'friends.json'),
    JSON.stringify({ users: PLAYERS.map((p) => ({ id: p.id, name: p.name })) }));
  server = await startQuizServer(serverProgram, {
    dir: work, content: path.join(sourceDir, 'assets/db/content'), friends: path.join(work, 'friends.json'),
    extraArgs: ['--share-image-url', 'https://cdn.tarncup.example/Icon-152.png'],
  });
  const download = await (await fetch(`${server.url}/api/v1/quiz/ridizoroQuizzes`)).json();
  const stage = download.quiz_collection.find((q) => q.id === 1);
  for (const player of PLAYERS) await upload(player, stage);
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (work && !process.env.TARNCUP_WEB_KEEP) fs.rmSync(work, { recursive: true, force: true });
});

// Opens `url` at `width` x 800 with no script of its own allowed to run (the page has none); the
// page, its answer and the errors it logged.
async function open(url, width) {
  const context = await browser.newContext({ viewport: { width, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`uncaught: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  const response = await page.goto(url);
  await page.waitForLoadState('load');
  return { page, response, errors, close: () => context.close() };
}

// What every page must hold to: nothing of the hostile names ran or became an element, nothing
// logged an error, the phone needs no sideways scrolling, and axe finds nothing serious.
async function checkPage(opened, width, shotName) {
  const { page, errors } = opened;
  assert.equal(await page.evaluate(() => window.pwned), undefined, 'a name ran as script');
  assert.equal(await page.locator('main img, main script').count(), 0, 'a name became an element');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    `the page scrolls sideways at ${width} pixels`);
  // Run through the browser's debugging channel, which the page's policy does not cover.
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(serious.map((v) => `${v.id}: ${v.help} (${v.nodes.length})`), []);
  assert.deepEqual(errors, []);
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, `${width}x800-${shotName}.png`), fullPage: false });
  }
}

for (const width of [360, 1280]) {
  test(`a shared result's page at ${width} pixels`, async () => {
    const url = shared['pages-hostile-device'];
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/results\/[0-9a-f]{32}$/);
    const opened = await open(url, width);
    try {
      const { page, response } = opened;
      assert.equal(response.status(), 200);
      const headers = response.headers();
      assert.match(headers['content-security-policy'], /default-src 'none'/);
      assert.doesNotMatch(headers['content-security-policy'], /script|unsafe/);
      assert.match(headers['cache-control'], /max-age=600/);
      const card = await page.locator('article').innerText();
      assert.match(card, /Warm-up 1: Kick-off/);
      assert.match(card, /Stage 1/);
      assert.match(card, /Answered right\s+9 of 10/);
      assert.match(card, /Rank\s+2nd of 5/);
      // The name is there, as text, whole, with its override gone.
      assert.equal(await page.locator('.player bdi').innerText(),
        '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>"\' evil');
      const title = await page.locator('meta[property="og:title"]').getAttribute('content');
      assert.match(title, /^<img src=x .* scored 0\d{7} in Warm-up 1: Kick-off$/);
      assert.match(await page.locator('meta[property="og:description"]').getAttribute('content'),
        /^Stage 1: 9 of 10 answered right, ranked 2nd of 5\. Can you beat that\?/);
      assert.equal(await page.locator('meta[property="og:url"]').getAttribute('content'), url);
      assert.equal(await page.locator('meta[property="og:image"]').getAttribute('content'),
        'https://cdn.tarncup.example/Icon-152.png');
      assert.equal(await page.locator('meta[name="twitter:card"]').getAttribute('content'), 'summary_large_image');
      assert.equal(await page.getByRole('link', { name: 'Play the quiz' }).getAttribute('href'), `${server.url}/play/`);
      assert.equal(await page.getByRole('link', { name: 'See the leaderboard' }).getAttribute('href'),
        `${server.url}/boards/1`);
      await checkPage(opened, width, 'result-page');
    } finally {
      await opened.close();
    }
  });

  test(`a quiz's board and the boards' index at ${width} pixels`, async () => {
    const board = await open(`${server.url}/boards/1`, width);
    try {
      assert.equal(board.response.status(), 200);
      assert.match(board.response.headers()['cache-control'], /max-age=60/);
      const rows = await board.page.locator('tbody tr').evaluateAll((trs) =>
        trs.map((tr) => Array.from(tr.cells, (td) => td.innerText)));
      assert.equal(rows.length, 5);
      assert.deepEqual(rows.map((r) => r[0]), ['1.', '2.', '3.', '4.', '5.'], 'rows numbered as the game numbers them, equal scores too');
      assert.equal(rows[0][1], 'ليلى حسن');
      assert.deepEqual(rows.slice(1, 3).map((r) => r[1]).sort(),
        ['<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>"\' evil', '王小明 👩‍👩‍👧'].sort());
      assert.deepEqual(rows.map((r) => r[3]), ['10/10', '9/10', '9/10', '7/10', '5/10']);
      for (const r of rows) assert.match(r[2], /^\d{7}$/);
      const html = await board.page.content();
      for (const p of PLAYERS) assert.ok(!html.includes(p.device) && !html.includes(p.id), 'no device token or id');
      await checkPage(board, width, 'quiz-board');
    } finally {
      await board.close();
    }

    const index = await open(`${server.url}/boards/`, width);
    try {
      const { page } = index;
      assert.equal(index.response.status(), 200);
      assert.ok(await page.getByRole('link', { name: 'Warm-up 1: Kick-off' }).count() === 1);
      // The shipped content's shootouts 3 and 4 come later than the machine's clock... or not:
      // whatever is listed is released by the server's clock, and nothing else is.
      const listed = await page.locator('ul.quizzes a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
      const download = await (await fetch(`${server.url}/api/v1/quiz/ridizoroQuizzes`)).json();
      const now = Date.now() / 1000;
      const released = download.quiz_collection.filter((q) => q.released_at <= now).map((q) => `/boards/${q.id}`);
      assert.deepEqual(listed.sort(), released.sort());
      assert.match(await page.locator('main').innerText(), /Top 5 of 5 players/);
      await checkPage(index, width, 'boards');
    } finally {
      await index.close();
    }
  });
}
