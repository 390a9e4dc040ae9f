// The tree editor's modes in headless Chromium, against the editor workbench with a fixture tree
// (a root, a group of two steps, a step): the test opened from the menu's "Open…"; Edit brings the
// tools toolbar; Select enters the delete-and-group mode with the bar hidden; row taps count in
// "Delete(n)" with Group and Duplicate enabled; Done takes the toolbar away; the menu's name field
// renames the test, and the name is kept after a restart on the same data root.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, openPage, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-editor-'));

// Stops the workbench and waits for it to end (a stop saves the store); the data root stays.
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

async function start(args) {
  const program = await startProgram(WORKBENCH, ['--port', '0', ...args], { VETRIX_DATA_ROOT: dataRoot });
  running = program;
  const { page, errors } = await openPage(browser, program);
  return { program, page, errors };
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const barItem = (page, id) => page.locator(`button.baritem[data-ax="${id}"]`);
const row = (page, name) => ax(page, 'tree.row.' + name);

// The phone's box and an element's, to see whether the element lies on the screen.
async function onScreen(page, locator) {
  const phone = await page.locator('#phone').boundingBox();
  const box = await locator.boundingBox();
  return box !== null && box.y >= phone.y && box.y + box.height <= phone.y + phone.height + 1;
}

// Menu → Open… → the test of that name; the menu closed again.
async function openTest(page, name) {
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await clickIn(page, ax(page, 'workbench.menu.open').locator('button'));
  const sheet = page.locator('.screen-AlertController');
  await clickIn(page, sheet.getByRole('button', { name, exact: true }));
  await sheet.waitFor({ state: 'detached' });
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await row(page, name).waitFor();
}

test('modes, toolbar and menu in the browser', async () => {
  const { page, errors } = await start(['--tree', TREE]);
  await openTest(page, 'Kitchen Check');
  for (const name of ['Lights', 'Read Brightness', 'Write Brightness', 'Identify']) await row(page, name).waitFor();
  const toolbar = ax(page, 'TestViewControllerToolsToolbar');
  const navigation = page.locator('.k-NavigationBar', { has: barItem(page, 'TestViewControllerShowEditingToolsButton') });
  assert.equal(await onScreen(page, toolbar), false, 'the toolbar starts below the screen');
  await shot(page, 'editor-default.png');

  // Edit: the toolbar comes in, the bar goes.
  await clickIn(page, barItem(page, 'TestViewControllerShowEditingToolsButton'));
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-ax="TestViewControllerToolsToolbar"]');
    const phone = document.getElementById('phone').getBoundingClientRect();
    return t && t.getBoundingClientRect().bottom <= phone.bottom;
  });
  await navigation.waitFor({ state: 'detached' });
  await shot(page, 'editor-edit-tools.png');

  // Select: the delete-and-group mode, nothing selected yet.
  await clickIn(page, barItem(page, 'TestViewControllerDeleteAndGroupButton'));
  const del = barItem(page, 'TestViewControllerDeleteButton');
  await page.waitForFunction(() =>
    document.querySelector('button.baritem[data-ax="TestViewControllerDeleteButton"]')?.textContent === 'Delete');
  assert.equal(await del.isDisabled(), true);
  assert.equal(await navigation.count(), 0, 'the bar stays hidden');

  for (const name of ['Read Brightness', 'Write Brightness', 'Identify']) await clickIn(page, row(page, name));
  await page.waitForFunction(() =>
    document.querySelector('button.baritem[data-ax="TestViewControllerDeleteButton"]')?.textContent === 'Delete(3)');
  assert.equal(await del.isEnabled(), true);
  assert.equal(await barItem(page, 'TestViewControllerGroupButton').isEnabled(), true);
  assert.equal(await barItem(page, 'TestViewControllerDuplicateButton').isEnabled(), true);
  await shot(page, 'editor-delete-and-group.png');
  await clickIn(page, row(page, 'Identify'));
  await page.waitForFunction(() =>
    document.querySelector('button.baritem[data-ax="TestViewControllerDeleteButton"]')?.textContent === 'Delete(2)');

  // Done: back to the default mode, the toolbar out and the bar back.
  await clickIn(page, barItem(page, 'TestViewControllerDoneButton'));
  await navigation.waitFor();
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-ax="TestViewControllerToolsToolbar"]');
    const phone = document.getElementById('phone').getBoundingClientRect();
    return t && t.getBoundingClientRect().top >= phone.bottom - 12;
  });

  // Menu: the name field renames the test.
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  const field = ax(page, 'TestViewControllerTestNameField').locator('input');
  await page.waitForFunction(() =>
    document.querySelector('[data-ax="TestViewControllerTestNameField"] input')?.value === 'Kitchen Check');
  await field.fill('Pantry Check');
  await field.press('Enter');
  await row(page, 'Pantry Check').waitFor();
  await shot(page, 'editor-menu.png');
  assert.deepEqual(errors, []);

  // After a restart on the same data root the name is kept.
  await stop();
  const again = await start([]);
  await openTest(again.page, 'Pantry Check');
  assert.equal(await row(again.page, 'Kitchen Check').count(), 0);
  await row(again.page, 'Identify').waitFor();
  assert.deepEqual(again.errors, []);
});
