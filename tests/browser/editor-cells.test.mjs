// The step editor's parameter rows in headless Chromium against the program as the README starts
// it: the global settings off, Done; plus, TCH001, tap its row; "Accessory Name" typed and ended
// with the toolbar's "Done" under the field; a seven-digit setup code, Save → "Setup code
// invalid"; the lightbulb's code and a time-out of 59, Save → "Increase Timeout"; 60, Save closes;
// play → "TCH001 PASS".  The code is typed into a password field and never comes back to the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openServiceTestPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const SHORT_CODE = '1014800';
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
const editor = (page) => page.locator('.screen-DMTestDetailsViewController');
const input = (page, name) => editor(page).locator(`[data-ax="parameter.${name}.textField"] input`);
const barButton = (page, title) => page.locator('.k-NavigationBar', { hasText: 'Details' }).locator('button', { hasText: title });

async function globalSettingsOff(page) {
  await clickIn(page, header(page, 'Settings'));
  const settings = page.locator('.screen-DMTestSettingsTableViewController');
  const toggle = settings.locator('[data-ax="cell.GlobalSettingsEnabled.switch"] input');
  await toggle.waitFor();
  assert.equal(await toggle.isChecked(), true);
  await clickIn(page, toggle);
  await page.waitForFunction(() => !document.querySelector('[data-ax="cell.GlobalSettingsEnabled.switch"] input').checked);
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Settings' }).locator('button', { hasText: 'Done' }));
  await settings.waitFor({ state: 'detached' });
}

async function addTch001(page) {
  await clickIn(page, header(page, 'Add'));
  await clickIn(page, page.locator('[data-ax="Test Category Protocol"]'));
  await clickIn(page, page.locator('[data-ax="Add Test TCH001"]'));
  const step = page.locator('[data-ax="Test Step TCH001"]');
  await step.waitFor();
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction(() => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x >= 0);
  return step;
}

// Typed into the field, then Tab: the page sends the text when the field is left.
async function type(page, field, text) {
  await field.click();
  await field.fill(text);
  await field.press('Tab');
}

async function saveRefused(page, title, message, shotName) {
  await clickIn(page, barButton(page, 'Save'));
  const alert = page.locator('.screen-AlertController', { hasText: title });
  await alert.getByText(message).waitFor();
  if (shotName) await shot(page, shotName);
  await clickIn(page, alert.locator('button', { hasText: 'OK' }));
  await alert.waitFor({ state: 'detached' });
}

test('a step takes its own accessory, setup code and time-out in the browser and runs with them', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-editor-cells-');
  const { page, context, errors } = await openServiceTestPage(browser, program);
  await globalSettingsOff(page);
  const step = await addTch001(page);
  await clickIn(page, step);
  await input(page, 'funcTCH001').waitFor();
  for (const label of ['Accessory Name', 'Password', 'Home Name', 'Timeout'])
    assert.equal(await editor(page).getByText(label, { exact: true }).count(), 1, label);
  assert.equal(await input(page, 'toHome').inputValue(), 'ZOV Test Home');
  assert.equal(await input(page, 'toHome').isDisabled(), true);
  assert.equal(await input(page, 'password').getAttribute('type'), 'password');
  // A required value still unset is framed red.
  const frame = await editor(page).locator('[data-ax="parameter.funcTCH001.textField"]').evaluate((e) => getComputedStyle(e).borderTopColor);
  assert.equal(frame, 'rgb(255, 0, 0)');
  await shot(page, 'editor-cells-opened.png');

  // The focused field's toolbar under it; its "Done" ends the edit.
  const name = input(page, 'funcTCH001');
  await name.click();
  const toolbar = editor(page).locator('.k-Toolbar.accessory');
  await toolbar.locator('button', { hasText: 'Reset' }).waitFor();
  await name.fill('Vetrix Lightbulb');
  await shot(page, 'editor-cells-toolbar.png');
  await clickIn(page, toolbar.locator('button', { hasText: 'Done' }));
  await toolbar.waitFor({ state: 'detached' });
  await page.waitForFunction(() => {
    const e = document.querySelector('.screen-DMTestDetailsViewController [data-ax="parameter.funcTCH001.textField"]');
    return e && getComputedStyle(e).borderTopWidth === '0px' && e.querySelector('input').value === 'Vetrix Lightbulb';
  });

  await type(page, input(page, 'password'), SHORT_CODE);
  await saveRefused(page, 'Setup code invalid', 'Please enter a 8 digit numeric setup code', 'editor-cells-code.png');
  await type(page, input(page, 'password'), SETUP_CODE);
  await type(page, input(page, 'withTimeout'), '59');
  await saveRefused(page, 'Increase Timeout', 'Please enter a timeout value greater than or equal to 60 seconds.');
  // 60 ended with the number field's own "Done".
  await input(page, 'withTimeout').click();
  const done = editor(page).locator('.k-Toolbar.accessory button', { hasText: 'Done' });
  await done.waitFor();
  await input(page, 'withTimeout').fill('60');
  await clickIn(page, done);
  await page.waitForFunction(() => {
    const e = document.querySelector('.screen-DMTestDetailsViewController [data-ax="parameter.withTimeout.stepper"] .value');
    return e && e.textContent === '60';
  });
  await shot(page, 'editor-cells-filled.png');
  assert.ok(!(await page.content()).includes(SETUP_CODE), 'the setup code is not on the page');
  await clickIn(page, barButton(page, 'Save'));
  await editor(page).waitFor({ state: 'detached' });

  await clickIn(page, header(page, 'Play'));
  await page.waitForFunction(() => {
    const area = document.querySelector('[data-ax="headerView.textView.Console"]');
    return area && /TCH001 (PASS|FAIL)/.test(area.textContent);
  }, null, { timeout: RUN_LIMIT });
  const lines = await page.locator('[data-ax="headerView.textView.Console"]').first().textContent();
  assert.ok(lines.includes('TCH001 PASS'), lines);
  assert.ok(!lines.includes(SETUP_CODE), 'the console never shows the setup code');
  await shot(page, 'editor-cells-pass.png');
  await context.close();
  assert.deepEqual(errors, []);
});
