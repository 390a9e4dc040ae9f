// Shared by the browser tests and the front end's benchmark: starting a program that prints its
// address, and Debian's Chromium through playwright-core.
import { spawn } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';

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

// Resolves with the exit code, or rejects after `ms`.
export function exitWithin(child, ms) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error('still running after ' + ms + ' ms')), ms);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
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

// One action through the JSON interface.  200 is done; 202 is taken but still waiting for the
// main queue (a busy machine), so the caller waits for the screen as it would anyway.  Anything
// else throws with the request and the reply.
export async function act(program, body) {
  const res = await fetch(program.origin + '/api/act', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const reply = await res.json();
  if (res.status !== 200 && res.status !== 202)
    throw new Error(JSON.stringify(body) + ' → ' + res.status + ' ' + JSON.stringify(reply));
  return reply;
}

export function nodeWithIdentifier(s, identifier) {
  return s.nodes.find((n) => n.props.some(([k, v]) => k === 'id' && v === identifier));
}

export function prop(node, key) {
  const p = node && node.props.find(([k]) => k === key);
  return p ? p[1] : undefined;
}
