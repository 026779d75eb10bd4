// What the browser tests and the browser benchmark share: Debian's Chromium, headless and offline,
// and the reference quiz server on a free loopback port serving the built site.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.TARNCUP_CHROMIUM || '/usr/bin/chromium';

export async function launchChromium() {
  const args = [
    '--headless=new',
    // WebGL without a GPU.
    '--use-gl=swiftshader', '--enable-unsafe-swiftshader',
    // Nothing but the page on the network.
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-default-apps', '--disable-extensions',
    // A page in a background tab keeps its frames (the tests hide the page themselves).
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  ];
  // Chromium's sandbox refuses to start as root (CI runs as root); any other user keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

// Starts tarncup-server in `dir` (its database server.db, its log server.log), with the site at
// /play/ when `site` is given; resolves to { url, dbPath, stop() } once it listens.
export async function startQuizServer(program, { dir, site, content, friends, extraArgs = [] }) {
  const portFile = path.join(dir, 'port');
  const dbPath = path.join(dir, 'server.db');
  const log = fs.openSync(path.join(dir, 'server.log'), 'a');
  const args = ['--port', '0', '--port-file', portFile, '--db', dbPath, '--content', content,
    '--facebook', 'dev', '--threads', '8', ...extraArgs];
  if (site) args.push('--web-root', site);
  if (friends) args.push('--friends', friends);
  const child = spawn(program, args, { stdio: ['ignore', log, log] });
  let exited = null;
  child.on('exit', (code) => { exited = code; });
  const start = Date.now();
  for (;;) {
    const text = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8').trim() : '';
    if (Number(text) > 0) break;
    if (exited !== null || Date.now() - start > 30000) {
      child.kill('SIGKILL');
      throw new Error(`tarncup-server did not start:\n${fs.readFileSync(path.join(dir, 'server.log'), 'utf8')}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  const port = Number(fs.readFileSync(portFile, 'utf8').trim());
  return {
    url: `http://127.0.0.1:${port}`,
    dbPath,
    logPath: path.join(dir, 'server.log'),
    stop: () => new Promise((resolve) => {
      if (exited !== null) return resolve(exited);
      child.on('exit', (code) => resolve(code));
      child.kill('SIGTERM');
    }),
  };
}

// The page's automation driver (the page opened with ?drive=1): each command's JSON answer, a
// refusal thrown as an error.
export function driver(page) {
  const drive = async (line) => {
    const text = await page.evaluate((l) => window.tarncup.drive(l), line);
    const answer = JSON.parse(text);
    if (answer.ok !== true) throw new Error(`"${line}" was refused: ${text}`);
    return answer;
  };
  const find = (tree, name) => {
    let found = '';
    const walk = (n) => {
      if (!found && n.name === name && n.visible) found = n.text || '';
      for (const child of n.children || []) walk(child);
    };
    walk(tree);
    return found;
  };
  return {
    drive,
    advance: (seconds) => drive(`advance ${seconds}`),
    tap: (text) => drive(`tap ${text}`),
    shows: async (text) => (await drive(`find ${text}`)).found,
    textOf: async (name) => find((await drive('dump')).tree, name),
  };
}
