// The stress tester's pickers and result list in headless Chromium, against the stress fixture
// (a launcher stands in for the main stress screen): a pairing target in a home made on the way,
// its setup code masked and never on the page; a run by characteristic with Brightness ticked
// and its count back in the accessory picker; a camera run's accessory; the analysis and failed
// pairing records as result lists.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, stopStarted, openPage } from './harness.mjs';

const FIXTURE = argument('fixture');
const SHOTS = argument('shots');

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

const screenOf = (page, cls) => page.locator('.screen-' + cls);
const rowIn = (scope, text) => scope.getByText(text, { exact: true });
const doneIn = (page) => page.locator('.k-NavigationBar').locator('button', { hasText: 'Done' });

// Types `text` into `input` and lets the program have it before anything else is clicked.
async function typeInto(page, input, text) {
  const filled = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/act' &&
    JSON.parse(r.request().postData() || '{}').action === 'fill');
  await input.fill(text);
  await input.press('Tab');
  await filled;
}

test('the stress pickers and result lists as a person uses them', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-stress-pickers-'));
  const fixture = await startProgram(FIXTURE, ['--port', '0'], { VETRIX_DATA_ROOT: join(root, 'data') });
  started.push({ program: fixture, root });
  const { page, errors } = await openPage(browser, fixture);
  const launcher = screenOf(page, 'LauncherScreen');
  await rowIn(launcher, 'Pair/Unpair Accessory').waitFor();

  // Pairing: a new home on the way, then the target and its code.
  await clickIn(page, rowIn(launcher, 'Pair/Unpair Accessory'));
  const homes = screenOf(page, 'StressHomeSelector');
  await rowIn(homes, 'Fixture Home').waitFor();
  await clickIn(page, rowIn(homes, 'Create new home'));
  const create = page.locator('.screen-AlertController', { hasText: 'Create Home' });
  await create.waitFor();
  await typeInto(page, create.locator('input'), '  Stress Lab ');
  await clickIn(page, create.getByRole('button', { name: 'Enter', exact: true }));
  const targets = screenOf(page, 'PairingSelectorController');
  await rowIn(targets, 'Unpaired Accessories').waitFor();
  await rowIn(targets, 'Vetrix Outlet').waitFor();
  assert.equal(await rowIn(targets, 'Vetrix Lightbulb').count(), 0, 'a paired accessory is not offered');
  await shot(page, 'stress-pickers-targets.png');
  await clickIn(page, rowIn(targets, 'Vetrix Outlet'));
  const prompt = page.locator('.screen-AlertController', { hasText: 'Please enter the 8 digit setup code for Vetrix Outlet.' });
  await prompt.waitFor();
  assert.equal(await prompt.locator('input').getAttribute('type'), 'password');
  const code = '10148003';
  await typeInto(page, prompt.locator('input'), ' ' + code + ' ');
  await shot(page, 'stress-pickers-code.png');
  await clickIn(page, prompt.getByRole('button', { name: 'Enter', exact: true }));
  await prompt.waitFor({ state: 'detached' });
  await targets.locator('.k-TableViewCell', { hasText: 'Vetrix Outlet' }).getByText('\u2713').waitFor();
  await shot(page, 'stress-pickers-pairing.png');
  await clickIn(page, doneIn(page));
  await targets.waitFor({ state: 'detached' });
  await launcher.locator('.k-TableViewCell', { hasText: 'Pairing target' })
    .getByText('Vetrix Outlet \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022').waitFor();
  assert.ok(!(await page.content()).includes(code), 'the setup code is not on the page');

  // By characteristic: the home's accessories, the lightbulb's Brightness ticked, the count back.
  await clickIn(page, rowIn(launcher, 'Read/Write by Characteristic'));
  await homes.locator('.k-TableViewCell', { hasText: 'Fixture Home' }).getByText('5 accs').waitFor();
  await homes.locator('.k-TableViewCell', { hasText: 'Stress Lab' }).getByText('0 accs').waitFor();
  await clickIn(page, rowIn(homes, 'Fixture Home'));
  const accessories = screenOf(page, 'StressAccessorySelector');
  await rowIn(accessories, 'Clear accessories').waitFor();
  const names = await accessories.locator('.k-StressAccessoryCell, .k-TableViewCell').allInnerTexts();
  const order = ['Vetrix Bridge', 'Vetrix Lightbulb', 'Vetrix Camera'].map((n) => names.findIndex((t) => t.includes(n)));
  assert.ok(order.every((i) => i >= 0) && order[0] < order[1] && order[1] < order[2], names.join(' | '));
  await shot(page, 'stress-pickers-accessories.png');
  await clickIn(page, accessories.getByText('Vetrix Lightbulb', { exact: true }));
  const characteristics = screenOf(page, 'StressCharacteristicSelector');
  await characteristics.getByText('No read-write Characteristics').first().waitFor();
  const brightness = characteristics.locator('.k-TableViewCell', { hasText: 'Brightness' });
  await clickIn(page, brightness.getByText(/Brightness/));
  await brightness.getByText('\u2713').waitFor();
  await shot(page, 'stress-pickers-characteristics.png');
  await clickIn(page, page.locator('.k-NavigationBar').locator('button', { hasText: 'Back' }));
  await characteristics.waitFor({ state: 'detached' });
  await accessories.getByText('1 ch', { exact: true }).waitFor();
  await clickIn(page, doneIn(page));
  await launcher.locator('.k-TableViewCell', { hasText: 'R/W characteristics' }).getByText('1 ch').waitFor();

  // Camera: only cameras are offered; the pick gets the checkmark.
  await clickIn(page, rowIn(launcher, 'Start/Stop Camera Stream'));
  await homes.locator('.k-TableViewCell', { hasText: 'Fixture Home' }).getByText('1 profile').waitFor();
  await clickIn(page, rowIn(homes, 'Fixture Home'));
  await accessories.getByText('Vetrix Camera', { exact: true }).waitFor();
  assert.equal(await accessories.getByText('Vetrix Lightbulb', { exact: true }).count(), 0);
  await clickIn(page, accessories.getByText('Vetrix Camera', { exact: true }));
  await accessories.getByText('\u2713').waitFor();
  await clickIn(page, doneIn(page));
  await launcher.locator('.k-TableViewCell', { hasText: 'Camera' }).getByText('Vetrix Camera').waitFor();

  // Result lists: the analysis, then records of two shapes with a missing value.
  await clickIn(page, rowIn(launcher, 'View Analysis'));
  const list = screenOf(page, 'StressResultController');
  await list.getByText('Pair Accessory', { exact: true }).waitFor();
  await list.getByText('8 tests', { exact: true }).first().waitFor();
  for (const key of ['min', 'max', 'p50', 'p95', 'p99', 'count']) await list.getByText(key, { exact: true }).first().waitFor();
  await shot(page, 'stress-pickers-analysis.png');
  await clickIn(page, page.locator('.k-NavigationBar').locator('button', { hasText: 'Back' }));
  await list.waitFor({ state: 'detached' });
  await clickIn(page, rowIn(launcher, 'View Failed Pairing'));
  await list.getByText('Pairing timed out: 23', { exact: true }).waitFor();
  await list.getByText('(null)', { exact: true }).waitFor();
  await shot(page, 'stress-pickers-failed.png');
  assert.deepEqual(errors, []);
});
