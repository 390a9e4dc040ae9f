// TCQR002 end to end in headless Chromium against the program as the README starts it: the
// lightbulb chosen in the settings, TCQR002 added from the toolbox's "QR Code" category, play.
// At the reset prompt the person resets the lightbulb on the accessories page and answers OK;
// when the camera reader shows, "Show label to camera" holds its label up.  The console ends
// "TCQR002 PASS" and the step reads "Pass".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openServiceTestPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
const SETUP_CODE = '10148001';
const BULB = 'Vetrix Lightbulb';
const RUN_LIMIT = 180000;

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

test('TCQR002 passes with the lightbulb reset and its label shown to the camera', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-qr-');
  const { page, context, errors } = await openServiceTestPage(browser, program);
  await setUp(page);

  await clickIn(page, header(page, 'Add'));
  await clickIn(page, page.locator('[data-ax="Test Category QR Code"]'));
  await clickIn(page, page.locator('[data-ax="Add Test TCQR002"]'));
  const step = page.locator('[data-ax="Test Step TCQR002"]');
  await step.waitFor();
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction((x) => document.querySelector('[data-ax="Test Step TCQR002"]').getBoundingClientRect().x < x - 100,
    box.x);
  await clickIn(page, header(page, 'Play'));

  const accessories = await context.newPage();
  await accessories.goto(program.origin + '/accessories');
  await accessories.locator('#status', { hasText: 'live' }).waitFor();
  const card = accessories.locator(`section.accessory[data-accessory="${BULB}"]`);
  await card.waitFor();

  const alert = page.locator('.screen-AlertController').filter({ hasText: 'performing a factory reset' });
  await alert.waitFor({ timeout: RUN_LIMIT });
  await card.getByRole('button', { name: 'Factory reset' }).click();
  await alert.locator('button', { hasText: 'OK' }).click();
  await alert.waitFor({ state: 'detached' });

  // The camera reader on the phone screen, then the label held up to it.
  await page.getByText('Use the QR Code').first().waitFor({ timeout: RUN_LIMIT });
  await shot(page, 'tcqr002-camera.png');
  await card.getByRole('button', { name: 'Show label to camera' }).click();

  await page.waitForFunction(() => {
    const area = document.querySelector('[data-ax="headerView.textView.Console"]');
    return area && area.textContent.includes('TCQR002 PASS');
  }, null, { timeout: RUN_LIMIT });
  const result = page.locator('[data-ax="Test Step TCQR002"] [data-ax="testStep.cell.result.button"]');
  await result.getByText('Pass').waitFor({ timeout: 30000 });
  const lines = await consoleText(page);
  assert.ok(!lines.includes(SETUP_CODE) && !lines.includes('101-48-001'), 'the console never shows the setup code');
  await shot(page, 'tcqr002-pass.png');
  await context.close();
  assert.deepEqual(errors, []);
});
