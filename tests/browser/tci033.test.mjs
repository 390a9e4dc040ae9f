// TCI033 end to end in headless Chromium against the program as the README starts it: the
// lightbulb chosen in the settings with its setup code, TCI033 added from the toolbox's "IP"
// category, play.  At each "Firmware Upgrade" prompt the person goes to the simulated accessories
// page, updates the lightbulb's firmware (same revision, a service, then a characteristic added),
// and answers OK on the phone screen.  The run ends "TCI033 PASS".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openServiceTestPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const BULB = 'Vetrix Lightbulb';
const RUN_LIMIT = 120000;

let browser;
const started = [];

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stopStarted(started);
});

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const header = (page, name) => page.locator(`[data-ax="headerView.button.${name}"] button`).first();
const consoleText = (page) => page.locator('[data-ax="headerView.textView.Console"]').first().textContent();

async function waitForConsole(page, text) {
  await page.waitForFunction((t) => {
    const area = document.querySelector('[data-ax="headerView.textView.Console"]');
    return area && area.textContent.includes(t);
  }, text, { timeout: RUN_LIMIT });
}

async function setUp(page) {
  await clickIn(page, header(page, 'Settings'));
  const settings = page.locator('.screen-DMTestSettingsTableViewController');
  await settings.getByText('Nearby Accessories').waitFor();
  const tile = settings.locator(`[data-ax="Nearby Accessory ${BULB}"]`);
  await tile.getByText(BULB, { exact: true }).waitFor();
  await clickIn(page, tile);
  await page.waitForFunction((name) => {
    const input = document.querySelector('[data-ax="cell.AccessoryName.textField"] input');
    return input && input.value === name;
  }, BULB);
  const codeField = settings.locator('[data-ax="cell.SetupCode.textField"] input');
  await codeField.fill(SETUP_CODE);
  await codeField.press('Tab');
  await page.waitForFunction(() => {
    const input = document.querySelector('[data-ax="cell.SetupCode.textField"] input');
    return input && input !== document.activeElement && input.value.length > 0;
  });
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Settings' }).locator('button', { hasText: 'Done' }));
  await settings.waitFor({ state: 'detached' });
}

// The person at the accessory, on the accessories page of the same program: the lightbulb's
// firmware updated with the revision it has and `change` ("adds a service", ...).
async function updateFirmware(accessories, change, shotName) {
  const card = accessories.locator(`section.accessory[data-accessory="${BULB}"]`);
  await card.waitFor();
  const revision = card.locator('.firmware input[name="revision"]');
  assert.equal(await revision.inputValue(), '1.2.0', 'the field starts at the current revision');
  await card.locator('.firmware select[name="change"]').selectOption({ label: change });
  // The lightbulb's card alone: the page lists every accessory.
  if (shotName && SHOTS) await card.screenshot({ path: join(SHOTS, shotName) });
  await card.locator('.firmware button', { hasText: 'Update firmware' }).click();
  // It reboots: off at once, then on again.
  await card.locator('.badge', { hasText: 'power on' }).waitFor({ timeout: 30000 });
}

test('TCI033 passes when the lightbulb is updated twice on the accessories page', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-tci033-');
  const { page, context, errors } = await openServiceTestPage(browser, program);
  await setUp(page);

  await clickIn(page, header(page, 'Add'));
  await clickIn(page, page.locator('[data-ax="Test Category IP"]'));
  await clickIn(page, page.locator('[data-ax="Add Test TCI033"]'));
  const step = page.locator('[data-ax="Test Step TCI033"]');
  await step.waitFor();
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction((x) => document.querySelector('[data-ax="Test Step TCI033"]').getBoundingClientRect().x < x - 100,
    box.x);
  await clickIn(page, header(page, 'Play'));

  const accessories = await context.newPage();
  await accessories.goto(program.origin + '/accessories');
  await accessories.locator('#status', { hasText: 'live' }).waitFor();

  const alert = page.locator('.screen-AlertController');
  for (const [change, words, shotName] of [['adds a service', 'new service', 'tci033-update.png'],
    ['adds a characteristic', 'new characteristic', null]]) {
    await alert.filter({ hasText: words }).waitFor({ timeout: RUN_LIMIT });
    if (shotName) await shot(page, 'tci033-prompt.png');
    await updateFirmware(accessories, change, shotName);
    await alert.locator('button', { hasText: 'OK' }).click();
    await alert.filter({ hasText: words }).waitFor({ state: 'detached' });
  }
  await waitForConsole(page, 'TCI033 PASS');
  const lines = await consoleText(page);
  assert.ok(lines.includes('Actual: 2') && lines.includes('Actual: 3'), lines);
  assert.ok(!lines.includes(SETUP_CODE), 'the console never shows the setup code');
  await shot(page, 'tci033-pass.png');
  await context.close();
  assert.deepEqual(errors, []);
});
