// Shared by the browser tests and the front end's benchmark: starting a program that prints its
// address, and Debian's Chromium through playwright-core.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const require = createRequire(import.meta.url);

export const CHROMIUM = '/usr/bin/chromium';

export function argument(name) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

// Starts `path` and waits for the line holding its address.
export function startProgram(path, args = [], env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('no address printed: ' + out)); }, 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^(.*open (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64})))$/m);
      if (m) {
        clearTimeout(timer);
        resolve({ child, line: m[1], address: m[2], port: Number(m[3]), token: m[4], origin: 'http://127.0.0.1:' + m[3] });
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('the program ended (' + code + '): ' + out)); });
  });
}

// Starts `path` (by default with `--port 0`) on a new temporary data root named from `prefix`,
// and records both in `started` for stopStarted.
export async function startOnNewRoot(started, path, prefix, args = ['--port', '0'], env = {}) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const program = await startProgram(path, args, { VETRIX_DATA_ROOT: root, ...env });
  started.push({ program, root });
  return program;
}

// Programs that link over the peer link, as the README starts them: data roots with one link
// passphrase (made at run time: no passphrase is written in the tests) and one rendezvous folder.
// `dataRoot()` makes such a root (with its HomeData folder), `start(root, args)` starts the program
// on it (`args` after `--port 0`), `stop()` ends them all and removes the folders.
export function linkedPrograms(path, prefix) {
  const started = [];
  const rendezvous = mkdtempSync(join(tmpdir(), 'vetrix-peers-'));
  const passphrase = randomBytes(16).toString('hex');
  return {
    dataRoot() {
      const root = mkdtempSync(join(tmpdir(), prefix));
      mkdirSync(join(root, 'Library', 'HomeData'), { recursive: true, mode: 0o700 });
      writeFileSync(join(root, 'Library', 'Deployment.plist'),
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>PeerLinkPassphrase</key>' +
        `<string>${passphrase}</string></dict></plist>\n`, { mode: 0o600 });
      return root;
    },
    async start(root, args = []) {
      const program = await startProgram(path, ['--port', '0', ...args],
        { VETRIX_DATA_ROOT: root, VETRIX_PEER_RENDEZVOUS: rendezvous });
      started.push({ program, root });
      return program;
    },
    async stop() {
      await stopStarted(started);
      rmSync(rendezvous, { recursive: true, force: true });
    },
  };
}

// A JSON request with the program's token: GET without `body`, POST with it.
export async function api(program, path, body) {
  const res = await fetch(program.origin + path, {
    method: body ? 'POST' : 'GET',
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: res.status, body: await res.json() };
}

// Resolves with the exit code, or rejects after `ms`.
export function exitWithin(child, ms) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error('still running after ' + ms + ' ms')), ms);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

// Ends `program`, when it is still running, with SIGTERM; it must exit with 0 within 10 s.
export async function stopCleanly(program) {
  if (!program || program.child.exitCode !== null) return;
  program.child.kill('SIGTERM');
  assert.equal(await exitWithin(program.child, 10000), 0);
}

export async function launchChromium() {
  if (!existsSync(CHROMIUM)) throw new Error(CHROMIUM + ' is missing: run scripts/install-deps.sh');
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Ends the programs a test file started, each given as { program, root }, and removes their data
// roots.
export async function stopStarted(started) {
  for (const { program, root } of started) {
    if (program.child.exitCode === null) {
      program.child.kill('SIGTERM');
      await exitWithin(program.child, 10000).catch(() => program.child.kill('SIGKILL'));
    }
    rmSync(root, { recursive: true, force: true });
  }
}

// The JSON screen, as a script reads it.
export async function screen(program) {
  const res = await fetch(program.origin + '/api/screen', { headers: { Authorization: 'Bearer ' + program.token } });
  if (res.status !== 200) throw new Error('screen: ' + res.status);
  return res.json();
}

// The screen once `found` holds for it, by long poll on the revision, or a failure after `ms`
// naming `what` (and what `explain` says of the last screen read).
export async function screenWhere(program, found, what, ms = 60000, explain = () => '') {
  let s = await screen(program);
  const deadline = Date.now() + ms;
  while (!found(s)) {
    if (Date.now() >= deadline) throw new Error('never on the screen: ' + what + explain(s));
    const res = await fetch(program.origin + '/api/screen?since=' + s.revision + '&wait=1000',
      { headers: { Authorization: 'Bearer ' + program.token } });
    if (res.status !== 200) throw new Error('screen: ' + res.status);
    s = await res.json();
  }
  return s;
}

async function post(program, body) {
  const res = await fetch(program.origin + '/api/act', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return { status: res.status, reply: await res.json() };
}

// 200 is done; 202 is taken but still waiting for the main queue (a busy machine), so the caller
// waits for the screen as it would anyway.
const accepted = (status) => status === 200 || status === 202;

// One action without a target (alertAction, alertText, activity, back) through the JSON
// interface.  Anything but 200 or 202 throws with the request and the reply.
export async function act(program, body) {
  if (body.target) throw new Error('an action on a target goes through actOn: ' + JSON.stringify(body));
  const { status, reply } = await post(program, body);
  if (!accepted(status)) throw new Error(JSON.stringify(body) + ' → ' + status + ' ' + JSON.stringify(reply));
  return reply;
}

// A node id ("v12") names one object and ends with it: a reload that draws a row again draws it
// with new views and new ids (or hands its old views to another row) between a script's read of
// the screen and its action.  So a test names what it acts on by what stays, {accessibilityIdentifier}
// or {text}, either of them {within: such a target} for one of many alike (the result button of
// one step), and the server looks that up on the screen as it is when the action runs.  `event` is
// the rest of the request ({action, ...}).  When the target is not there (404 "no such target": a
// redraw was under way), the screen is read again once it is newer than the refusal (or after
// 1 s), and the same description is tried once more.  Anything but 200 or 202 throws with the request and the reply.
export async function actOn(program, target, event) {
  const byId = (t) => t !== undefined && (t.id !== undefined || byId(t.within));
  if (byId(target)) throw new Error('a node id does not outlive a redraw: ' + JSON.stringify(target));
  const body = { ...event, target };
  let { status, reply } = await post(program, body);
  if (status === 404 && reply.reason === 'no such target') {
    await fetch(program.origin + '/api/screen?since=' + reply.revision + '&wait=1000',
      { headers: { Authorization: 'Bearer ' + program.token } });
    ({ status, reply } = await post(program, body));
  }
  if (!accepted(status)) throw new Error(JSON.stringify(body) + ' → ' + status + ' ' + JSON.stringify(reply));
  return reply;
}

// A click in the page on what `locator` finds (a locator finds the element again at each use).
// The page sends it as an action on the node id it shows there, which the program may already have
// drawn again while the patch is on its way: the action is then refused with 404 "no such target",
// and once the page shows a screen as new as the refusal the click is made once more.
// Resolves with the action's response (null when the program ended first).
export async function clickIn(page, locator, options = {}) {
  const typing = new Set(['focus', 'fill', 'edit', 'return']);
  const isAction = (r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/act' &&
    !typing.has(JSON.parse(r.postData() || '{}').action);
  for (let attempt = 0; ; attempt++) {
    const sent = page.waitForRequest(isAction);
    await locator.click(options);
    const res = await (await sent).response();
    if (!res || res.status() !== 404 || attempt > 0) return res;
    const reply = await res.json();
    if (reply.reason !== 'no such target') return res;
    await page.waitForFunction((revision) => window.vetrix.revision >= revision, reply.revision);
  }
}

export function nodeWithIdentifier(s, identifier) {
  return s.nodes.find((n) => n.props.some(([k, v]) => k === 'id' && v === identifier));
}

export function prop(node, key) {
  const p = node && node.props.find(([k]) => k === key);
  return p ? p[1] : undefined;
}

// A page on `program` once its front end is live, in a new browser context made with
// `contextOptions`.  Page errors are gathered in `errors`.
export async function openPage(browser, program, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(program.address);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  return { page, context, errors };
}

// The same with the service-test screen opened and its disclaimer accepted.
export async function openServiceTestPage(browser, program) {
  const opened = await openPage(browser, program);
  const { page } = opened;
  await clickIn(page, page.getByText('Domora Service', { exact: true }));
  const disclaimer = page.locator('.screen-AlertController', { hasText: 'App Start Disclaimer' });
  await clickIn(page, disclaimer.locator('button', { hasText: 'Accept' }));
  await disclaimer.waitFor({ state: 'detached' });
  return opened;
}
