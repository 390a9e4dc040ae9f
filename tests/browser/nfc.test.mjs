// The NFC scanning screen in headless Chromium, against a test screen whose worker reads tags
// again and again (tests/browser/fixture/nfc_main.cpp): the screen shows its instruction, the tag
// picture, the drawn glyph and Cancel; "Hold phone to NFC tag" on the accessories page releases
// the waiting worker with the setup URL read; Cancel closes the screen and releases it, and a tap
// with no reader session polling is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, launchChromium } from './harness.mjs';

const FIXTURE = argument('fixture');
const SHOTS = argument('shots');
const BULB = 'Vetrix Lightbulb';
const INSTRUCTION = 'Position your Kelvos Controller at the designated coordinates to scan the NFC tag.';
const WAIT = 10000;

let browser;
let fixture;
let root;
const lines = [];

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vetrix-nfc-web-'));
  browser = await launchChromium();
  fixture = await startProgram(FIXTURE, [], { VETRIX_DATA_ROOT: join(root, 'data') });
  let rest = '';
  fixture.child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts.filter((l) => !l.startsWith('nfc-fixture: open')));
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

// The next line the fixture prints after `count` lines that is not a read running out of time.
async function lineAfter(count) {
  const until = Date.now() + WAIT;
  for (;;) {
    const next = lines.slice(count).find((l) => l !== 'no tag');
    if (next) return next;
    assert.ok(Date.now() < until, 'the fixture printed nothing more: ' + lines.join(' | '));
    await new Promise((r) => setTimeout(r, 20));
  }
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

async function tap(accessory) {
  const res = await fetch(fixture.origin + '/api/accessories/act', { method: 'POST',
    body: JSON.stringify({ accessory, action: 'nfcTap' }),
    headers: { Authorization: 'Bearer ' + fixture.token, 'Content-Type': 'application/json' } });
  return { status: res.status, body: await res.json().catch(() => ({})) };
}

test('the scanning page shows its instruction, the tag picture and the drawn glyph', async () => {
  const { context, page, errors } = await openPage();
  await page.getByText(INSTRUCTION).waitFor();
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  // The glyph: its strokes drawn as SVG paths, grey and two points wide.
  const stroke = page.locator('[data-ax="nfcscan.glyph"] svg.layers path').first();
  await stroke.waitFor();
  assert.equal(await stroke.getAttribute('stroke-width'), '2');
  assert.match(await stroke.getAttribute('d'), /^M 0 /);
  // The tag picture, whose name holds spaces in its filled form, is served as stored.
  const picture = page.locator('[data-ax="nfcscan.tag"] img');
  await picture.waitFor();
  assert.ok(await picture.evaluate((i) => i.complete && i.naturalWidth > 0), 'the tag picture did not load');
  const filled = await fetch(fixture.origin + '/img/' + encodeURIComponent('NFC - Filled'),
    { headers: { Authorization: 'Bearer ' + fixture.token } });
  assert.equal(filled.status, 200);
  assert.equal(filled.headers.get('content-type'), 'image/png');
  // The cycle goes on: all three strokes are drawn within its pass.
  await page.waitForFunction(() =>
    document.querySelectorAll('[data-ax="nfcscan.glyph"] svg.layers path').length === 3, null, { timeout: WAIT });
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'nfc-scanning.png') });
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('holding the phone to a tag releases the waiting worker with its setup URL', async () => {
  const { context, page, errors } = await openPage('/accessories');
  const before = lines.length;
  await page.locator(`section.accessory[data-accessory="${BULB}"]`)
    .getByRole('button', { name: 'Hold phone to NFC tag' }).click();
  const line = await lineAfter(before);
  // The payload is printed masked: the scheme and the setup ID of the lightbulb's label.
  assert.match(line, /^setupURL: X-DX:\/\/\*{9}VL01$/);
  // A bridged accessory has no tag of its own.
  assert.equal(await page.locator('section.accessory[data-accessory="Bridged Switch"]')
    .getByRole('button', { name: 'Hold phone to NFC tag' }).count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Cancel closes the page and releases the worker; with no session a tap is refused', async () => {
  const { context, page, errors } = await openPage();
  await page.getByText(INSTRUCTION).waitFor();
  const before = lines.length;
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await lineAfter(before), 'cancelled');
  assert.equal(await lineAfter(before + 1), 'scanner closed');
  await page.getByText(INSTRUCTION).waitFor({ state: 'detached' });
  // The worker stopped reading, and the session it had is over: nothing polls.
  const refused = await tap(BULB);
  assert.equal(refused.status, 409);
  assert.equal(refused.body.error, 'no NFC reader session is polling');
  assert.deepEqual(errors, []);
  await context.close();
});
