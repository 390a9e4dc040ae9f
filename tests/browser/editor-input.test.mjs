// The step editor's pickers, media and custom names in headless Chromium, against the editor
// workbench with the fixture catalogue: a "Set Lamp Mode" step; the mode and the expected value
// picked from the picker under their fields, "Run If" picked and Done; "Select Media..." →
// "Photo Library" → a picture → "Update Media..."; a right click (the long press) on the mode's
// label → Rename "Gateway"; Save; after a restart the editor shows them all.  "Use Camera" shows
// "Error"; the library's video shows "Wrong Content Type".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, openPage, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const CATALOGUE = argument('catalogue');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-editor-input-'));

const stop = () => stopCleanly(running);

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start() {
  running = await startProgram(WORKBENCH, ['--port', '0', '--catalogue', CATALOGUE], { VETRIX_DATA_ROOT: dataRoot });
  const { page, errors } = await openPage(browser, running);
  return { page, errors };
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const barItem = (page, id) => page.locator(`button.baritem[data-ax="${id}"]`);
const editor = (page) => page.locator('.screen-TestDetailsTableViewController');
const field = (page, id) => editor(page).locator(`[data-ax="${id}"] input`);
const wheel = (page) => page.locator('.k-PickerView.inputview');
const alert = (page, text) => page.locator('.screen-AlertController', { hasText: text });
const MODE = 'parameter.mode.textField';
const EXPECTED = 'verification.textField';
const RUN_IF = 'setting.RunIf.textField';

async function openEditor(page) {
  await clickIn(page, ax(page, 'tree.row.Set Lamp Mode'));
  await field(page, MODE).waitFor();
}

// Picks `title` in the picker shown under the focused field (a choice list on the page).
async function choose(page, title) {
  const picked = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/act' &&
    JSON.parse(r.postData() || '{}').action === 'pick');
  await wheel(page).locator('select').selectOption({ label: title });
  await (await picked).response();
}

async function pick(page, id, title) {
  await field(page, id).click();
  await wheel(page).waitFor();
  await choose(page, title);
  // The picker drawn again shows the pick (the focused field keeps what the page shows in it).
  await page.waitForFunction((t) => [...document.querySelectorAll('.k-PickerView.inputview select')]
    .some((list) => list.selectedOptions[0]?.textContent === t), title);
}

async function answer(page, text, button) {
  const a = alert(page, text);
  await a.waitFor();
  await clickIn(page, a.getByRole('button', { name: button, exact: true }));
  await a.waitFor({ state: 'detached' });
}

async function choosePhoto(page, source) {
  await clickIn(page, ax(page, 'parameter.photo.button').locator('button'));
  await answer(page, 'Choose Media', source);
}

test('pickers, media and custom names in the browser', async () => {
  const { page, errors } = await start();
  await clickIn(page, barItem(page, 'TestViewControllerShowToolboxButton'));
  await clickIn(page, ax(page, 'Technology Lighting'));
  await clickIn(page, ax(page, 'API Category Lamps'));
  await clickIn(page, page.locator('[data-ax="API Set Lamp Mode"] [data-ax="api.cell.add.button"] button'));
  const prompt = alert(page, 'New Test');
  await prompt.waitFor();
  await prompt.locator('input').fill('Scenes');
  await clickIn(page, prompt.getByRole('button', { name: 'Create', exact: true }));
  await ax(page, 'tree.row.Set Lamp Mode').waitFor({ state: 'attached' });
  await clickIn(page, barItem(page, 'TestViewControllerShowToolboxButton'));
  await openEditor(page);

  await field(page, MODE).click();
  await wheel(page).waitFor();
  assert.deepEqual(await wheel(page).locator('option').allTextContents(), ['Warm', 'Cool']);
  await shot(page, 'editor-input-picker.png');
  await pick(page, MODE, 'Cool');
  await pick(page, EXPECTED, 'Warm');
  await pick(page, RUN_IF, 'Previous Failed or Skipped');
  await clickIn(page, page.locator('.k-Toolbar.accessory button', { hasText: 'Done' }));
  await wheel(page).waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector(
    '.screen-TestDetailsTableViewController [data-ax="setting.RunIf.textField"] input')?.value === 'Previous Failed or Skipped');
  assert.equal(await field(page, MODE).inputValue(), 'Cool');
  assert.equal(await field(page, EXPECTED).inputValue(), 'Warm');

  await choosePhoto(page, 'Use Camera');
  await answer(page, 'Media source is not available.', 'OK');
  await choosePhoto(page, 'Photo Library');
  const library = page.locator('.screen-ImagePickerController');
  await library.waitFor();
  await shot(page, 'editor-input-library.png');
  await clickIn(page, library.locator('button.tile', { hasText: 'Garden walk' }));
  await answer(page, 'Wrong Content Type', 'OK');
  await choosePhoto(page, 'Photo Library');
  await clickIn(page, library.locator('button.tile', { hasText: 'Sunset' }));
  await ax(page, 'parameter.photo.button').locator('button', { hasText: 'Update Media...' }).waitFor();

  await editor(page).locator('.k-Label', { hasText: /^Mode$/ }).click({ button: 'right' });
  const menu = alert(page, 'No Custom Name');
  await menu.waitFor();
  await clickIn(page, menu.getByRole('button', { name: 'Rename', exact: true }));
  const rename = alert(page, 'Rename field');
  await rename.waitFor();
  await rename.locator('input').fill('Gateway');
  await clickIn(page, rename.getByRole('button', { name: 'Rename', exact: true }));
  await rename.waitFor({ state: 'detached' });
  await shot(page, 'editor-input-filled.png');
  await clickIn(page, page.locator('.k-NavigationBar button', { hasText: 'Save' }));
  await editor(page).waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);

  await stop();
  const again = await start();
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await clickIn(again.page, ax(again.page, 'workbench.menu.open').locator('button'));
  const sheet = again.page.locator('.screen-AlertController');
  await clickIn(again.page, sheet.getByRole('button', { name: 'Scenes', exact: true }));
  await sheet.waitFor({ state: 'detached' });
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await openEditor(again.page);
  assert.equal(await field(again.page, MODE).inputValue(), 'Cool');
  assert.equal(await field(again.page, EXPECTED).inputValue(), 'Warm');
  assert.equal(await field(again.page, RUN_IF).inputValue(), 'Previous Failed or Skipped');
  await ax(again.page, 'parameter.photo.button').locator('button', { hasText: 'Update Media...' }).waitFor();
  await shot(again.page, 'editor-input-restarted.png');
  assert.deepEqual(again.errors, []);
});
