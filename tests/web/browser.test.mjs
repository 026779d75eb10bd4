// The browser version in Debian's Chromium (headless, WebGL through SwiftShader) against the
// reference quiz server serving the built site at /play/, driven through the page's
// window.tarncup.drive(line). One game, one story: a stage played to its result card with a reload
// in the middle, its answers compared with what the server stored, a name in Arabic script on the
// board drawn with a face fetched then, a quiz closed by 11 s in the
// background, a shootout's half time with the sponsor card. Any uncaught error or console error of
// the page fails the run.
//
//   node --test tests/web/browser.test.mjs      (TARNCUP_WEB_SITE, TARNCUP_SERVER_PROGRAM)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { driver, launchChromium, startQuizServer } from './support.mjs';

const NOW = 1798761600; // the game clock's start, as in the desktop end-to-end cases
const site = process.env.TARNCUP_WEB_SITE;
const serverProgram = process.env.TARNCUP_SERVER_PROGRAM;
const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

let server, browser, gameContext, page, work;
const pageErrors = [];
// The site's fallback fonts the page asked for, in order.
const fontsFetched = [];
// Another player, whose Facebook name is in Arabic script: the game's own fonts have none of it.
const OTHER = { id: 'dev-3001', name: 'ليلى حسن', device: 'web-test-other-device' };

// A result of stage 1 for OTHER, as the game would upload it: every question answered wrong when
// its time ran out.
async function uploadOtherPlayersResult() {
  const download = await (await fetch(`${server.url}/api/v1/quiz/ridizoroQuizzes`)).json();
  const stage = download.quiz_collection.find((q) => q.id === 1);
  let form = `quiz[id]=1&device_token=${OTHER.device}&fb_access_token=dev.${OTHER.id}.0123456789abcdef0123456789abcdef`;
  // The first no_of_questions of them, as a player is shown (the stage has spares).
  stage.questions.slice(0, stage.no_of_questions).forEach((question, i) => {
    const p = `&quiz[questions][${i}]`;
    form += `${p}[question_id]=${question.id}${p}[is_correct]=0${p}[time_ms]=30000${p}[score]=0`;
  });
  const answer = await (await fetch(`${server.url}/api/v1/quiz/score/save`, {
    method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: form,
  })).json();
  assert.equal(answer.success, true, JSON.stringify(answer));
}

function sql(dbPath, query) {
  const out = execFileSync('sqlite3', ['-readonly', '-separator', '|', dbPath, query], { encoding: 'utf8' });
  return out.split('\n').filter((l) => l.length > 0);
}

let game; // the driver of `page`
const drive = (line) => game.drive(line);
const advance = (s) => game.advance(s);
const tap = (t) => game.tap(t);
const shows = (t) => game.shows(t);
const textOf = (name) => game.textOf(name);

async function waitFor(text, seconds = 15) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (await shows(text)) return;
    await advance(0.05);
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`"${text}" never came on screen`);
}

// The browser's own database, as the page holds it right now.
async function browserDatabase() {
  const bytes = await page.evaluate(() => Array.from(window.tarncup.readFile('/data/tarncupdb.db')));
  const file = path.join(work, 'browser.db');
  fs.writeFileSync(file, Buffer.from(bytes));
  return file;
}

// The key of the right (or a wrong) answer of the question on screen: the buttons are the
// question's answers in stored order, top down, on keys 1 to 4.
async function answerKey(right) {
  const question = await textOf('questionLabel');
  assert.ok(question, 'a question is on screen');
  const db = await browserDatabase();
  const [row] = sql(db, `SELECT answer_1, answer_2, answer_3, answer_4, correct_answer FROM questions ` +
    `WHERE question = '${question.replace(/'/g, "''")}' AND retired = 0`);
  assert.ok(row, `question "${question}" is in the browser's database`);
  const fields = row.split('|');
  const index = fields.slice(0, 4).findIndex((a) => (a === fields[4]) === right);
  return String(index + 1);
}

async function answer(right, thinking = 1.5) {
  await advance(thinking);
  await drive(`key ${await answerKey(right)}`);
  await advance(1.1);
}

async function openGame() {
  await page.goto(`${server.url}/play/?drive=1&now=${NOW}`);
  await page.evaluate(() => window.tarncup.ready);
  await advance(1);
}

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), `no built site at ${site} (make web)`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarncup-web-'));
  const friends = JSON.parse(fs.readFileSync(path.join(sourceDir, 'server/dev-friends.json'), 'utf8'));
  friends.users.push({ id: OTHER.id, name: OTHER.name });
  fs.writeFileSync(path.join(work, 'friends.json'), JSON.stringify(friends));
  server = await startQuizServer(serverProgram, {
    dir: work, site, content: path.join(sourceDir, 'assets/db/content'), friends: path.join(work, 'friends.json'),
  });
  await uploadOtherPlayersResult();
  browser = await launchChromium();
  gameContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await newTab();
});

// A new tab of the player's browser (same profile, so the same storage) for the helpers above.
async function newTab() {
  page = await gameContext.newPage();
  game = driver(page);
  page.on('pageerror', (e) => pageErrors.push(`uncaught: ${e.message}`));
  page.on('request', (r) => { if (r.url().includes('/fallback-fonts/')) fontsFetched.push(path.basename(r.url())); });
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(`console: ${m.text()}`); });
}

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (work && !process.env.TARNCUP_WEB_KEEP) fs.rmSync(work, { recursive: true, force: true });
});

test('a stage through a reload to its result card, stored as the server stored it', async () => {
  await openGame();
  assert.ok(await shows('No thanks'), 'the one-time sign-in prompt');
  await tap('No thanks');
  await advance(1);
  assert.deepEqual(fontsFetched, [], 'no fallback font for the menu\'s Latin texts');
  await tap('WARM UP STAGES');
  await advance(3.2);
  await tap('CONTINUE');
  await advance(0.5);
  // The stage's board lists the other player: only then is a face for Arabic fetched from the site.
  await waitFor(OTHER.name);
  await page.screenshot({ path: path.join(work, 'board.png') });
  assert.ok(fontsFetched.includes('NotoSansArabic-Regular.ttf'), `fetched: ${fontsFetched.join(', ')}`);
  assert.ok(!fontsFetched.includes('DroidSansFallbackFull.ttf'), 'faces after the one that has the letters stay unfetched');
  await drive('tap-name button 0');
  await advance(1.6);
  assert.equal(await textOf('questionNumberLabel'), 'QUESTION 1');

  // Four answers (one wrong), then the tab is reloaded as a player would.
  await answer(true);
  await answer(false);
  await advance(0.5); // the right answer shown after a wrong one
  await answer(true);
  await answer(true);
  // No flush asked for: what the game committed is already on its way to IndexedDB. The page is
  // reloaded a moment later, as a player closing the tab would.
  await page.waitForTimeout(300);
  await openGame();
  await tap('WARM UP STAGES');
  await advance(2.5);
  await drive('tap-name button 0');
  await advance(1.6);
  // The fifth question was on screen when the page went: it counts as shown, as after a kill.
  assert.equal(await textOf('questionNumberLabel'), 'QUESTION 6', 'resumes after the question shown');

  for (let i = 5; i < 10; ++i) await answer(true);
  await advance(1);
  await waitFor('You passed!');
  assert.ok(await shows('8/10'));
  await waitFor('1st of 2'); // ahead of the other player's 0

  // Row by row: what the browser logged is what the server stored.
  const db = await browserDatabase();
  assert.deepEqual(sql(db, 'PRAGMA integrity_check'), ['ok']);
  const local = sql(db, 'SELECT question_id, correct, time_answered, score FROM user_answers WHERE ' +
    'game_state_id = (SELECT id FROM game_states WHERE quiz_id = 1) ORDER BY id');
  const [device] = sql(db, 'SELECT device_id FROM users');
  assert.match(device, /^[0-9a-f-]{36}$/, 'the device id kept in the browser');
  const stored = sql(server.dbPath, 'SELECT a.question_id, a.is_correct, a.time_ms, a.score FROM ' +
    'result_answers a JOIN results r ON r.id = a.result_id JOIN players p ON p.id = r.player_id ' +
    `WHERE r.quiz_id = 1 AND p.device_token = '${device}' ORDER BY a.position`);
  assert.equal(local.length, 9, 'four answers before the reload, five after');
  assert.deepEqual(local, stored);
  const [state] = sql(db, 'SELECT score, questions_answered_correctly, uploaded FROM game_states WHERE quiz_id = 1');
  const total = local.reduce((sum, row) => sum + Number(row.split('|')[3]), 0);
  assert.equal(state, `${total}|8|1`, 'the score is its answer log\'s, and it was uploaded');
  await tap('CONTINUE WITHOUT PUBLISHING');
  await advance(2.5);
});

test('eleven seconds in the background closes the open quiz', async () => {
  await drive('tap-name button 1');
  await advance(1.6);
  assert.equal(await textOf('questionNumberLabel'), 'QUESTION 1');
  // The page itself is hidden and shown again: the host's visibilitychange, as a phone's tab switch.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await advance(11);
  await setHidden(false);
  await advance(2);
  assert.ok(await shows('WARM UP STAGES'), 'back on the main menu');
});

test('a shootout\'s half time goes on through the sponsor card', async () => {
  await tap('RIDIZORO QUIZ');
  await advance(3.2);
  await tap('CONTINUE');
  await advance(0.5);
  await drive('tap-name button 0');
  await advance(1.6);
  for (let i = 0; i < 8; ++i) await answer(i % 3 !== 0, 2);
  await advance(0.5);
  assert.ok(await shows('PLAY AD TO CONTINUE'));
  await page.screenshot({ path: path.join(work, 'half-time.png') });
  await tap('PLAY AD TO CONTINUE');
  await advance(1);
  assert.ok(await shows('SPONSORED BY TARNCUP'), 'the house sponsor card');
  await advance(5.5);
  assert.ok(!(await shows('SPONSORED BY TARNCUP')));
  assert.match(await textOf('questionNumberLabel'), /^QUESTION 9/);
});

test('a tab closed right after an answer leaves a store that agrees with itself', async () => {
  // The shootout's second half is on screen. Three times: an answer's key, the tab closed at once
  // (no unload handlers, whatever IndexedDB was doing), the game opened again in a new tab.
  for (let round = 0; round < 3; ++round) {
    await advance(1.5 + round * 0.3);
    await drive('key 2');
    await page.close({ runBeforeUnload: false });
    await newTab();
    await openGame();
    const db = await browserDatabase();
    assert.deepEqual(sql(db, 'PRAGMA integrity_check'), ['ok']);
    const states = sql(db, 'SELECT g.id, g.score, g.questions_answered_correctly, ' +
      '(SELECT coalesce(sum(score), 0) FROM user_answers a WHERE a.game_state_id = g.id), ' +
      '(SELECT count(*) FROM user_answers a WHERE a.game_state_id = g.id AND a.correct = 1), ' +
      '(SELECT count(*) - count(DISTINCT question_id) FROM user_answers a WHERE a.game_state_id = g.id) ' +
      'FROM game_states g');
    for (const row of states) {
      const [id, score, right, logged, loggedRight, repeated] = row.split('|');
      assert.equal(score, logged, `game state ${id}: its score is its answer log's`);
      assert.equal(right, loggedRight, `game state ${id}: its right answers are its log's`);
      assert.equal(repeated, '0', `game state ${id}: no question answered twice`);
    }
    await tap('RIDIZORO QUIZ');
    await advance(2.5);
    await drive('tap-name button 0');
    await advance(1.6);
    assert.match(await textOf('questionNumberLabel'), /^QUESTION (9|1[0-6])/, 'the second half resumes');
  }
});

test('progress that could not be read in is never written over', async () => {
  // A second tab whose first IndexedDB open fails, as a busy or briefly broken storage does: the
  // game starts afresh there and must not store that fresh start over the player's progress.
  const broken = await gameContext.newPage();
  await broken.addInitScript(() => {
    const open = indexedDB.open.bind(indexedDB);
    let failed = false;
    indexedDB.open = (...args) => {
      // The player's folder only (the Fetch library opens a database of its own).
      if (failed || args[0] !== '/data') return open(...args);
      failed = true;
      throw new Error('storage unavailable');
    };
  });
  const warnings = [];
  broken.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
    if (m.type() === 'error') pageErrors.push(`console: ${m.text()}`);
  });
  broken.on('pageerror', (e) => pageErrors.push(`uncaught: ${e.message}`));
  await broken.goto(`${server.url}/play/?drive=1&now=${NOW}`);
  await broken.evaluate(() => window.tarncup.ready);
  const fresh = driver(broken);
  await fresh.advance(1);
  assert.ok(await fresh.shows('No thanks'), 'nothing was read in: a first start');
  await fresh.tap('No thanks');
  await fresh.advance(2);
  await broken.waitForTimeout(300);
  assert.ok(warnings.some((w) => w.includes('this visit saves nothing')), warnings.join('\n'));
  await broken.close();

  await page.close();
  await newTab();
  await openGame();
  assert.ok(!(await shows('No thanks')), 'the player\'s progress is still there');
  const db = await browserDatabase();
  assert.equal(sql(db, 'SELECT count(*) FROM user_answers')[0] > 0, true, 'with its answers');
});

test('played with the mouse, the first click turns the sound on and the game goes on', async () => {
  // Not driven: the page's own frames, real clicks, the sound started by the first of them.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const own = await context.newPage();
  own.on('pageerror', (e) => pageErrors.push(`uncaught: ${e.message}`));
  own.on('console', (m) => { if (m.type() === 'error') pageErrors.push(`console: ${m.text()}`); });
  await own.goto(`${server.url}/play/`);
  await own.waitForFunction(() => window.tarncupFirstFrameMs, null, { timeout: 30000 });
  // "No thanks" at (240, 132) of the 480 x 320 design, scaled by 1280 / 480 and cropped vertically.
  const scale = 1280 / 480;
  await own.mouse.click(640, 400 - (132 - 160) * scale);
  await own.evaluate(() => { Module.frameTimes = []; });
  await own.waitForTimeout(1500);
  assert.ok(await own.evaluate(() => Module.frameTimes.length) > 5, 'frames are drawn after the click');
  assert.ok(await own.evaluate(() => Module.SDL2 && Module.SDL2.audioContext !== undefined), 'the sound is set up');
  await context.close();
});

test('the page logged no error', () => {
  assert.deepEqual(pageErrors, []);
});
