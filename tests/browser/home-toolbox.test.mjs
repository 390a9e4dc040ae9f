// The home toolbox in headless Chromium, against the editor workbench with its home ("ZOV Test
// Home", "Vetrix Lightbulb" paired): Menu → Homes → the home → the lightbulb → its light service
// shows the characteristics' values; brightness set to 42 on the Simulated accessories page shows
// "42%"; a pull refreshes; Brightness's add button puts "Test Brightness" in the tree; after a
// restart on the same data root the step and its configuration record are there.  The menu's
// "Choose Characteristic…" hands the picked characteristic to a waiting worker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, openPage, stopCleanly } from './harness.mjs';
import { storedCharacteristicSteps } from './stepstore.mjs';

const WORKBENCH = argument('workbench');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-home-toolbox-'));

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
  const program = await startProgram(WORKBENCH, ['--port', '0', '--home'], { VETRIX_DATA_ROOT: dataRoot });
  running = program;
  const { page, context, errors } = await openPage(browser, program);
  return { program, context, page, errors };
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const barItem = (page, id) => page.locator(`button.baritem[data-ax="${id}"]`);
const menuButton = (page, id) => ax(page, id).locator('button');
const characteristic = (page, name) => ax(page, 'Characteristic ' + name);
const valueOf = (page, name) => characteristic(page, name).locator('[data-ax="characteristic.value"]');

test('homes down to live characteristic values, and a characteristic added as a step', async () => {
  const { context, page, errors } = await start();
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await clickIn(page, menuButton(page, 'TestViewControllerMenuHomesButton'));
  await ax(page, 'Home ZOV Test Home').waitFor();
  await page.locator('.title', { hasText: 'Homes' }).first().waitFor();
  await shot(page, 'home-toolbox-homes.png');

  await clickIn(page, ax(page, 'Home ZOV Test Home'));
  await ax(page, 'Accessory Vetrix Lightbulb').waitFor();
  await shot(page, 'home-toolbox-accessories.png');
  await clickIn(page, ax(page, 'Accessory Vetrix Lightbulb'));
  await ax(page, 'Service Light').waitFor();
  await shot(page, 'home-toolbox-services.png');
  await clickIn(page, ax(page, 'Service Light'));
  await valueOf(page, 'Brightness').filter({ hasText: /%$/ }).waitFor();
  await valueOf(page, 'Power State').filter({ hasText: /^(On|Off)$/ }).waitFor();
  // The screen turns the lamp's notifications on when it shows it; the cell says so once the
  // accessory has answered.
  await characteristic(page, 'Brightness').filter({ hasText: 'Notification Enabled:YES' }).waitFor();
  await shot(page, 'home-toolbox-characteristics.png');

  // The person at the lamp: brightness 42 on the Simulated accessories page.
  const sim = await context.newPage();
  await sim.goto(new URL('/accessories', page.url()).href);
  await sim.locator('#status', { hasText: 'live' }).waitFor();
  const card = sim.locator('section.accessory[data-accessory="Vetrix Lightbulb"]');
  const brightnessRow = card.locator('tr', { hasText: 'Brightness' }).first();
  await brightnessRow.locator('input').fill('42');
  await brightnessRow.getByRole('button', { name: 'Set' }).click();
  await valueOf(page, 'Brightness').filter({ hasText: '42%' }).waitFor();
  await shot(page, 'home-toolbox-42.png');

  // A pull refreshes: the rows read again and the control is ready for the next pull.
  const pull = ax(page, 'home.detail.refresh').locator('button');
  await clickIn(page, pull);
  await pull.filter({ hasText: 'Pull to refresh' }).waitFor();
  await valueOf(page, 'Brightness').filter({ hasText: '42%' }).waitFor();

  // Brightness to the open test, then back to the tree.
  await clickIn(page, characteristic(page, 'Brightness').locator('[data-ax="characteristic.add.button"] button'));
  for (const title of ['Vetrix Lightbulb \' Services\'', 'Accessories', 'Homes']) {
    await clickIn(page, page.locator('button.baritem').filter({ hasText: /^</ }).or(
      page.locator('.NavigationBar button.baritem').first()).first());
    await page.locator('.title', { hasText: title }).first().waitFor();
  }
  await clickIn(page, barItem(page, 'homes.done'));
  await ax(page, 'tree.row.Test Brightness').waitFor({ state: 'attached' });
  // The test gets a name through the menu's field.
  const name = ax(page, 'TestViewControllerTestNameField').locator('input');
  await name.fill('Lamp Checks');
  await name.press('Enter');
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await ax(page, 'tree.row.Test Brightness').waitFor();
  await shot(page, 'home-toolbox-tree.png');
  assert.deepEqual(errors, []);
  await context.close();

  // After a restart the step and its record are there.
  await stop();
  const again = await start();
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await clickIn(again.page, menuButton(again.page, 'workbench.menu.open'));
  const sheet = again.page.locator('.screen-AlertController');
  await clickIn(again.page, sheet.getByRole('button', { name: 'Lamp Checks', exact: true }));
  await sheet.waitFor({ state: 'detached' });
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await ax(again.page, 'tree.row.Test Brightness').waitFor();
  assert.deepEqual(storedCharacteristicSteps(dataRoot), [
    { name: 'Test Brightness', characteristic: 'Brightness', service: 'Light', accessory: 'Vetrix Lightbulb',
      home: 'ZOV Test Home' }]);

  // The characteristic picker: a worker waits for Done and shows the row chosen.
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await clickIn(again.page, menuButton(again.page, 'workbench.menu.characteristic'));
  const picker = ax(again.page, 'characteristic.picker');
  await picker.waitFor();
  await shot(again.page, 'home-toolbox-picker.png');
  await picker.locator('select').selectOption({ label: 'Brightness' });
  await clickIn(again.page, barItem(again.page, 'characteristic.picker.done'));
  const chosen = again.page.locator('.screen-AlertController', { hasText: 'Chosen Characteristic' });
  await chosen.waitFor();
  assert.match(await chosen.innerText(), /Brightness/);
  await clickIn(again.page, chosen.getByRole('button', { name: 'OK', exact: true }));
  assert.deepEqual(again.errors, []);
});
