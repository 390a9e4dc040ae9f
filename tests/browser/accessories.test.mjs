// The simulated accessories page in headless Chromium, against a controller of the default home
// (tests/browser/fixture/home_main.cpp): what the person does on the page reaches the framework
// as a real device's would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopCleanly, launchChromium, screen, screenWhere, nodeWithIdentifier, prop }
  from './harness.mjs';

const FIXTURE = argument('fixture');
const SHOTS = argument('shots');
const FILES = argument('accessories');  // the default home's accessory files
const BULB = 'Vetrix Lightbulb';

let browser;
let fixture;
let root;

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vetrix-home-web-'));
  browser = await launchChromium();
  fixture = await startProgram(FIXTURE, [], { VETRIX_DATA_ROOT: root });
});

after(async () => {
  if (browser) await browser.close();
  await stopCleanly(fixture);
  if (root) rmSync(root, { recursive: true, force: true });
});

async function api(path, init = {}) {
  const res = await fetch(fixture.origin + path,
    { ...init, headers: { Authorization: 'Bearer ' + fixture.token, ...(init.headers || {}) } });
  return { status: res.status, body: await res.json() };
}

// The accessories page, reached from the phone screen's link as a person would.
async function openAccessories() {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  assert.equal((await page.goto(fixture.address)).status(), 200);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  await page.getByRole('link', { name: 'Simulated accessories' }).click();
  await page.waitForURL(fixture.origin + '/accessories');
  await page.locator('#status', { hasText: 'live' }).waitFor();
  return { context, page, errors };
}

const card = (page, name) => page.locator(`section.accessory[data-accessory="${name}"]`);

const screenText = (s, identifier) => prop(nodeWithIdentifier(s, identifier), 'text');
// The accessories the fixture's browser offers, from its screen.
const offered = (s) => screenText(s, 'offered').split('\n').slice(1);
const WAIT = 10000;

test('the page lists every default accessory with its state', async () => {
  const { context, page, errors } = await openAccessories();
  const listed = (await api('/api/accessories')).body.accessories;
  // verdicts.json beside them is the verdict table, not an accessory.
  const files = readdirSync(FILES).filter((f) => f.endsWith('.json') && f !== 'verdicts.json');
  assert.ok(files.length > 0);
  for (const f of files) {
    const name = JSON.parse(readFileSync(join(FILES, f), 'utf8')).name;
    assert.ok(listed.some((a) => a.name === name), name + ' is listed');
  }
  await page.waitForFunction((n) => document.querySelectorAll('section.accessory').length === n, listed.length);
  const shown = await page.$$eval('section.accessory', (cards) => cards.map((c) =>
    [c.dataset.accessory, c.querySelector('h2').textContent, c.querySelectorAll('tr[data-characteristic]').length]));
  assert.deepEqual(shown, listed.map((a) => [a.name, a.name, a.values.length]), 'in order, with every value');
  await card(page, BULB).locator('.badge', { hasText: /^paired$/ }).waitFor();
  await card(page, 'Vetrix Thermostat').locator('.badge', { hasText: /^not paired$/ }).waitFor();
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'accessories.png'), fullPage: true });
  }
  await context.close();
  assert.deepEqual(errors, []);
});

test('a value changed on the page reaches a delegate with notifications enabled', async () => {
  const { context, page, errors } = await openAccessories();
  const bulb = (await api('/api/accessory?name=' + encodeURIComponent(BULB))).body;
  const brightness = bulb.values.find((v) => v.characteristic === 'Brightness');
  assert.ok(brightness);
  const next = brightness.value === 37 ? 38 : 37;
  const row = card(page, BULB).locator(`tr[data-characteristic="${brightness.characteristicType}"]`);
  await row.locator('input').fill(String(next));
  await row.getByRole('button', { name: 'Set' }).click();
  await screenWhere(fixture, (s) => screenText(s, 'notified') === `${BULB}: Brightness = ${next}`,
    'the notification on the phone screen', WAIT);
  // A change made elsewhere (a script) shows on the open page.
  const changed = await api('/api/accessories/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ accessory: BULB, action: 'changeValue', characteristic: 'Brightness', value: next + 1 }) });
  assert.equal(changed.status, 200);
  await page.waitForFunction(([name, type, value]) => {
    const input = document.querySelector(`section.accessory[data-accessory="${name}"] tr[data-characteristic="${type}"] input`);
    return input && input.value === value;
  }, [BULB, brightness.characteristicType, String(next + 1)], { timeout: WAIT });
  await context.close();
  assert.deepEqual(errors, []);
});

test('Sleep on the page puts the accessory to sleep, as the API shows', async () => {
  const { context, page, errors } = await openAccessories();
  const lock = 'Vetrix Sleepy Lock';
  await card(page, lock).locator('.badge', { hasText: /^awake$/ }).waitFor();
  await card(page, lock).getByRole('button', { name: 'Sleep' }).click();
  await card(page, lock).locator('.badge', { hasText: /^asleep$/ }).waitFor();
  assert.equal((await api('/api/accessory?name=' + encodeURIComponent(lock))).body.asleep, true);
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'accessories-asleep.png'), fullPage: true });
  await context.close();
  assert.deepEqual(errors, []);
});

test('a factory reset from the page makes the accessory appear again in the accessory browser', async () => {
  const { context, page, errors } = await openAccessories();
  assert.ok(!offered(await screen(fixture)).includes(BULB), 'a paired accessory is not offered');
  await card(page, BULB).getByRole('button', { name: 'Factory reset' }).click();
  await screenWhere(fixture, (s) => offered(s).includes(BULB), 'the browser offers the reset accessory', WAIT);
  await card(page, BULB).locator('.badge', { hasText: /^not paired$/ }).waitFor();
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'accessories-after-reset.png'), fullPage: true });
  await context.close();
  assert.deepEqual(errors, []);
});

test('an action on an unknown accessory is a 404 naming it, and the page says it was refused', async () => {
  const { context, page, errors } = await openAccessories();
  const reply = await page.evaluate(() => window.vetrixAccessories.perform({ accessory: 'No Such Lamp', action: 'identify' }));
  assert.match(reply.error, /No Such Lamp/);
  await page.locator('#status', { hasText: 'refused: unknown accessory: No Such Lamp' }).waitFor();
  const direct = await api('/api/accessories/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ accessory: 'No Such Lamp', action: 'powerCycle' }) });
  assert.equal(direct.status, 404);
  assert.match(direct.body.error, /No Such Lamp/);
  await context.close();
  assert.deepEqual(errors, []);
});

test('the page shows what the person sees of a fan, and follows its values', async () => {
  const { context, page, errors } = await openAccessories();
  const FAN = 'Vetrix Fan';
  const fan = (await api('/api/accessory?name=' + encodeURIComponent(FAN))).body;
  assert.deepEqual(fan.observed, ['Blades still']);
  const type = (name) => fan.values.find((v) => v.service === 'Fan' && v.characteristic === name).characteristicType;
  const seen = card(page, FAN).locator('ul.observed li');
  await seen.filter({ hasText: 'Blades still' }).waitFor();
  // Switched on with the page's own box: the blades turn the way Rotation Direction 0 says.
  await card(page, FAN).locator(`tr[data-characteristic="${type('Power State')}"] input[type=checkbox]`).check();
  await seen.filter({ hasText: 'Blades turning clockwise' }).waitFor({ timeout: WAIT });
  const direction = card(page, FAN).locator(`tr[data-characteristic="${type('Rotation Direction')}"]`);
  await direction.locator('input').fill('1');
  await direction.getByRole('button', { name: 'Set' }).click();
  await seen.filter({ hasText: 'Blades turning counterclockwise' }).waitFor({ timeout: WAIT });
  assert.deepEqual((await api('/api/accessory?name=' + encodeURIComponent(FAN))).body.observed,
    ['Blades turning counterclockwise']);
  assert.equal(await seen.count(), 1);
  if (SHOTS) await card(page, FAN).screenshot({ path: join(SHOTS, 'accessories-fan-observed.png') });
  // A faulty fan turns against what it holds: at Rotation Direction 0, counterclockwise.
  const on = await api('/api/accessories/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ accessory: 'Faulty Fan Direction', action: 'changeValue', characteristic: 'PowerState',
      value: true }) });
  assert.equal(on.status, 200);
  assert.deepEqual(on.body.accessory.observed, ['Blades turning counterclockwise']);
  await card(page, 'Faulty Fan Direction').locator('ul.observed li', { hasText: 'Blades turning counterclockwise' })
    .waitFor({ timeout: WAIT });
  await context.close();
  assert.deepEqual(errors, []);
});

test('the controller panel signs out and in, sets the manage-users choice and accepts the invitation', async () => {
  const { context, page, errors } = await openAccessories();
  const panel = page.locator('#controller');
  await panel.locator('h2', { hasText: 'Controller' }).waitFor();
  const state = (await api('/api/controller')).body;
  assert.equal(await panel.locator('.ident').first().textContent(), state.account);
  await panel.locator('.badge', { hasText: /^signed in$/ }).waitFor();
  const row = panel.locator('tr[data-invitation]');
  await row.waitFor();
  assert.match(await row.textContent(), /Browser Home/);
  assert.match(await row.textContent(), /second-controller@vetrix\.local/);
  if (SHOTS) await panel.screenshot({ path: join(SHOTS, 'controller-panel.png') });

  await panel.getByRole('button', { name: 'Sign out' }).click();
  await panel.locator('.badge', { hasText: /^signed out$/ }).waitFor();
  assert.equal((await api('/api/controller')).body.signedIn, false);
  await panel.getByRole('button', { name: 'Sign in' }).click();
  await panel.locator('.badge', { hasText: /^signed in$/ }).waitFor();

  await panel.locator('button[data-choice="cancel"]').click();
  await panel.locator('button.chosen[data-choice="cancel"]').waitFor();
  assert.equal((await api('/api/controller')).body.manageUsers, 'cancel');
  await panel.locator('button[data-choice="invite"]').click();
  await panel.locator('button.chosen[data-choice="invite"]').waitFor();

  await row.getByRole('button', { name: 'Accept' }).click();
  await panel.getByText('No invitation waits.').waitFor();
  assert.deepEqual((await api('/api/controller')).body.invitations, []);
  if (SHOTS) await panel.screenshot({ path: join(SHOTS, 'controller-panel-accepted.png') });

  const unknown = await api('/api/controller/act', { method: 'POST', body: JSON.stringify({ action: 'teleport' }),
    headers: { 'Content-Type': 'application/json' } });
  assert.equal(unknown.status, 404);
  assert.match(unknown.body.error, /teleport/);
  const none = await api('/api/controller/act', { method: 'POST', body: JSON.stringify({ action: 'acceptInvitation' }),
    headers: { 'Content-Type': 'application/json' } });
  assert.equal(none.status, 409);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the phone's Bluetooth LE radio is switched on the page, as the API shows", async () => {
  const { context, page, errors } = await openAccessories();
  const radio = page.getByLabel("Phone's Bluetooth LE radio");
  assert.equal(await radio.inputValue(), 'on');
  for (const state of ['off', 'unsupported', 'on']) {
    await radio.selectOption(state);
    await page.waitForFunction(async (s) => {
      const res = await fetch('/api/accessories', { credentials: 'same-origin' });
      return (await res.json()).radio === s;
    }, state);
    if (state === 'off' && SHOTS) await page.screenshot({ path: join(SHOTS, 'accessories-radio-off.png') });
  }
  // A switch made elsewhere shows on the page.
  assert.equal((await api('/api/accessories/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ action: 'setRadio', state: 'off' }) })).status, 200);
  await page.waitForFunction(() => document.getElementById('radio').value === 'off');
  assert.equal((await api('/api/accessories/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ action: 'setRadio', state: 'on' }) })).status, 200);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the controller panel switches this controller's Wi-Fi and Bluetooth and sets up a resident controller", async () => {
  const { context, page, errors } = await openAccessories();
  const panel = page.locator('#controller');
  await panel.locator('.badge', { hasText: /^Wi-Fi on$/ }).waitFor();
  await panel.locator('.badge', { hasText: /^no resident controller$/ }).waitFor();

  await panel.getByRole('button', { name: 'Turn Wi-Fi off' }).click();
  await panel.locator('.badge', { hasText: /^Wi-Fi off$/ }).waitFor();
  assert.equal((await api('/api/controller')).body.wifi, false);
  await panel.getByRole('button', { name: 'Turn Bluetooth off' }).click();
  await panel.locator('.badge', { hasText: /^Bluetooth off$/ }).waitFor();
  assert.equal((await api('/api/controller')).body.bluetooth, 'off');
  // The page's own radio select follows the switch made on the panel.
  await page.waitForFunction(() => document.getElementById('radio').value === 'off');
  await panel.getByRole('button', { name: 'Set up resident controller' }).click();
  await panel.locator('.badge', { hasText: /^resident controller$/ }).waitFor();
  assert.equal((await api('/api/controller')).body.residentController, true);
  if (SHOTS) {
    await panel.screenshot({ path: join(SHOTS, 'controller-panel-radios-off.png') });
    await page.screenshot({ path: join(SHOTS, 'accessories-radios-off.png'), clip: { x: 0, y: 0, width: 1280, height: 720 } });
  }

  await panel.getByRole('button', { name: 'Remove resident controller' }).click();
  await panel.locator('.badge', { hasText: /^no resident controller$/ }).waitFor();
  await panel.getByRole('button', { name: 'Turn Wi-Fi on' }).click();
  await panel.locator('.badge', { hasText: /^Wi-Fi on$/ }).waitFor();
  await panel.getByRole('button', { name: 'Turn Bluetooth on' }).click();
  await panel.locator('.badge', { hasText: /^Bluetooth on$/ }).waitFor();

  const bad = await api('/api/controller/act', { method: 'POST', body: JSON.stringify({ action: 'setWiFi', state: 'dim' }),
    headers: { 'Content-Type': 'application/json' } });
  assert.equal(bad.status, 400);
  assert.match(bad.body.error, /setWiFi/);
  assert.deepEqual(errors, []);
  await context.close();
});
