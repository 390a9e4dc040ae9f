// The camera reader in headless Chromium, against a test screen whose worker presents the reader
// again and again (tests/browser/fixture/codereader_main.cpp): a picture chosen in the camera box
// and a label shown from the accessories page each release the waiting operation with the
// payload; what the camera cannot take is refused and changes nothing; with no reader on screen
// the camera is off.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, launchChromium } from './harness.mjs';

const FIXTURE = argument('fixture');
const SHOTS = argument('shots');
const BULB = 'Vetrix Lightbulb';
const WAIT = 10000;

let browser;
let fixture;
let root;
let labels;
const lines = [];

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vetrix-camera-web-'));
  labels = join(root, 'labels');
  browser = await launchChromium();
  fixture = await startProgram(FIXTURE, ['--labels', labels], { VETRIX_DATA_ROOT: join(root, 'data') });
  let rest = '';
  fixture.child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts.filter((l) => l.startsWith('read') || l === 'reader closed'));
  });
});

after(async () => {
  if (browser) await browser.close();
  if (fixture) {
    fixture.child.kill('SIGTERM');
    await exitWithin(fixture.child, 5000).catch(() => fixture.child.kill('SIGKILL'));
  }
  if (root) rmSync(root, { recursive: true, force: true });
});

// The next line the fixture prints after `count` lines.
async function lineAfter(count) {
  const until = Date.now() + WAIT;
  while (lines.length <= count && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  assert.ok(lines.length > count, 'the fixture printed nothing more');
  return lines[count];
}

async function post(path, body, type) {
  const res = await fetch(fixture.origin + path, { method: 'POST', body,
    headers: { Authorization: 'Bearer ' + fixture.token, 'Content-Type': type } });
  return { status: res.status, body: await res.json().catch(() => ({})) };
}

async function openPage(path = '') {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  assert.equal((await page.goto(fixture.address)).status(), 200);
  if (path) await page.goto(fixture.origin + path);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  return { context, page, errors };
}

// Chooses `file` through the camera box's button, as a person does.
async function choose(page, file) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Choose image\u2026' }).click();
  await (await chooser).setFiles(file);
}

let firstRead;

test('a picture chosen in the camera box releases the waiting reader with its payload', async () => {
  const { context, page, errors } = await openPage();
  await page.getByText('Use the QR Code').waitFor();
  await page.getByText('Please position the QR Code to scan in the frame.').waitFor();
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'camera-reader.png') });
  }
  const before = lines.length;
  await choose(page, join(labels, 'lightbulb.png'));
  firstRead = await lineAfter(before);
  assert.match(firstRead, /^read: X-DX:\/\/[0-9A-Z]{9}[0-9A-Z]{4}$/);
  // The next presentation shows the reader again.
  await page.getByRole('button', { name: 'Choose image\u2026' }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('a label shown from the accessories page releases the waiting reader with the same payload', async () => {
  const { context, page, errors } = await openPage('/accessories');
  const before = lines.length;
  await page.locator(`section.accessory[data-accessory="${BULB}"]`)
    .getByRole('button', { name: 'Show label to camera' }).click();
  assert.equal(await lineAfter(before), firstRead);
  // A bridged accessory has no label of its own to show.
  assert.equal(await page.locator('section.accessory[data-accessory="Bridged Switch"]')
    .getByRole('button', { name: 'Show label to camera' }).count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an oversized or non-image file is refused and changes nothing', async () => {
  const big = join(root, 'big.png');
  const text = join(root, 'notes.png');
  const oversized = Buffer.alloc(4 * 1024 * 1024 + 1);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(oversized);
  writeFileSync(big, oversized);
  writeFileSync(text, 'not a picture');
  const { context, page, errors } = await openPage();
  const before = lines.length;
  await choose(page, big);
  await page.locator('#status', { hasText: 'refused' }).waitFor();
  await choose(page, text);
  await page.locator('#status', { hasText: 'refused: The file is neither a PNG nor a JPEG image' }).waitFor();
  assert.equal((await post('/api/camera/frame', oversized, 'image/png')).status, 413);
  assert.equal((await post('/api/camera/frame', 'not a picture', 'image/png')).status, 400);
  // Still waiting: nothing was read, the reader is still shown.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(lines.length, before);
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('with no reader on screen the camera is off', async () => {
  const { context, page } = await openPage();
  const before = lines.length;
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await lineAfter(before), 'read failed: User tapped cancel and dismissed QR Code Camera Reader');
  assert.equal(await lineAfter(before + 1), 'reader closed');
  await page.getByRole('button', { name: 'Choose image\u2026' }).waitFor({ state: 'detached' });
  const frame = await post('/api/camera/frame', 'not a picture', 'image/png');
  assert.equal(frame.status, 409);
  const label = await post('/api/accessories/act', JSON.stringify({ accessory: BULB, action: 'showLabel' }),
    'application/json');
  assert.equal(label.status, 409);
  assert.equal(lines.length, before + 2);
  await context.close();
});
