// The web front end in headless Chromium: the printed address opens the page, a wrong one does
// not, and what the user does in the page reaches the model and comes back to the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, statSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, launchChromium, screen, screenWhere, nodeWithIdentifier, prop }
  from './harness.mjs';

const FIXTURE = argument('fixture');
const PROGRAM = argument('program');
const SHOTS = argument('shots');
const MARKUP = '<b>Lamp</b><img src=x onerror=alert(1)>';

let browser;
let fixture;

before(async () => {
  browser = await launchChromium();
  fixture = await startProgram(FIXTURE);
});

after(async () => {
  if (browser) await browser.close();
  if (fixture) {
    fixture.child.kill('SIGTERM');
    await exitWithin(fixture.child, 5000);
  }
});

async function openPage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { errors.push('dialog: ' + d.message()); d.dismiss(); });
  const res = await page.goto(fixture.address);
  assert.equal(res.status(), 200);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
  await page.locator('#status', { hasText: 'live' }).waitFor();
  return { context, page, errors };
}

const label = (page, id) => page.locator(`[data-ax="${id}"] > .own`);

test('the printed address opens the page; a wrong or missing token does not', async () => {
  const { context, page, errors } = await openPage();
  await label(page, 'count').getByText('Taps: 0').waitFor();
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'fixture.png'), fullPage: true });
  }
  await context.close();
  assert.deepEqual(errors, []);

  for (const address of [fixture.address.replace(/token=.*/, 'token=' + '0'.repeat(64)), fixture.origin + '/',
    fixture.origin + '/?token=']) {
    const other = await browser.newContext();
    const p = await other.newPage();
    const res = await p.goto(address);
    assert.equal(res.status(), 401, address);
    assert.equal(await p.locator('#phone').count(), 0);
    const api = await p.evaluate(async () => (await fetch('/api/screen')).status);
    assert.equal(api, 401);
    await other.close();
  }
});

test('clicking, toggling, typing, selecting a row and choosing in an alert change model and page', async () => {
  const { context, page, errors } = await openPage();

  await page.locator('[data-ax="tap"] button').click();
  await label(page, 'count').getByText('Taps: 1').waitFor();
  assert.equal(prop(nodeWithIdentifier(await screen(fixture), 'count'), 'text'), 'Taps: 1');

  await page.locator('[data-ax="power"] input[type=checkbox]').click();
  await label(page, 'powerLabel').getByText('Power on').waitFor();
  assert.equal(prop(nodeWithIdentifier(await screen(fixture), 'power'), 'on'), 'yes');

  const digits = page.locator('[data-ax="digits"] input');
  await digits.fill('4567');
  await digits.press('Enter');
  await screenWhere(fixture, (s) => prop(nodeWithIdentifier(s, 'digits'), 'text') === '4567',
    'the typed digits in the field', 5000);
  // Letters: the field's delegate refuses them, and the page shows the field's text again.
  await digits.fill('45ab');
  await digits.blur();
  await page.waitForFunction(() => document.querySelector('[data-ax="digits"] input').value === '4567');
  assert.equal(prop(nodeWithIdentifier(await screen(fixture), 'digits'), 'text'), '4567');

  await page.locator('.cell', { hasText: 'Hall' }).click();
  await label(page, 'count').getByText('Selected Hall').waitFor();
  await page.locator('.cell.selected', { hasText: 'Hall' }).waitFor();

  await page.locator('[data-ax="ask"] button').click();
  const alert = page.locator('.screen-AlertController');
  await alert.getByText('Remove the lamp?').waitFor();
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'alert.png'), fullPage: true });
  await alert.locator('button', { hasText: 'Remove' }).click();
  await label(page, 'count').getByText('Chose Remove').waitFor();
  await alert.waitFor({ state: 'detached' });

  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'after-actions.png'), fullPage: true });
  await context.close();
  assert.deepEqual(errors, []);
});

test('a name holding markup shows as text', async () => {
  const { context, page, errors } = await openPage();
  const cell = page.locator('.cell', { hasText: 'Lamp' });
  await cell.waitFor();
  assert.equal(await cell.locator('.text').textContent(), MARKUP);
  assert.equal(await page.locator('#phone b').count(), 0);
  assert.equal(await page.locator('#phone img[src="x"]').count(), 0);
  await context.close();
  assert.deepEqual(errors, []);
});

test('the program prints its address, keeps it in a private file, and stops on SIGTERM', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-web-'));
  try {
    const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
    const file = join(root, 'Library', 'WebUI', 'address');
    assert.equal(readFileSync(file, 'utf8'), program.line + '\n');
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.match(program.line, /^vetrix: open http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);

    const context = await browser.newContext();
    const page = await context.newPage();
    const res = await page.goto(program.address);
    assert.equal(res.status(), 200);
    await page.locator('#status', { hasText: 'live' }).waitFor();
    await context.close();

    const started = Date.now();
    program.child.kill('SIGTERM');
    // The stop itself takes well under 2 s (streams are woken, keep-alive is short); the bound
    // here stays below the 15-s heartbeat, so a stream left waiting for it still fails, while a
    // busy CI machine does not.
    assert.equal(await exitWithin(program.child, 10000), 0);
    assert.ok(Date.now() - started < 10000);
    assert.equal(existsSync(file), false, 'the address file is removed at stop');
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

test('a share sheet copies to the clipboard and saves a file in the browser', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: fixture.origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(fixture.address);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  const shared = 'Lamp report: on since 07:00';

  await page.locator('[data-ax="share"] button').click();
  const sheet = page.locator('.screen-ActivityViewController');
  await sheet.getByText(shared).waitFor();
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'share.png'), fullPage: true });
  await sheet.locator('button', { hasText: /^Copy$/ }).click();
  await label(page, 'count').getByText('Shared via activity.copyToPasteboard').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shared);
  await sheet.waitFor({ state: 'detached' });

  await page.locator('[data-ax="share"] button').click();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    sheet.locator('button', { hasText: 'Save to Files' }).click(),
  ]);
  const path = await download.path();
  assert.equal(readFileSync(path, 'utf8'), shared);
  await label(page, 'count').getByText('Shared via activity.saveToFiles').waitFor();
  await context.close();
  assert.deepEqual(errors, []);
});
