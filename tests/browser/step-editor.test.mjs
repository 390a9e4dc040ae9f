// The step editor in headless Chromium against the program as the README starts it: accept the
// disclaimer, plus, TCH001, tap its row; "Number of Iterations" up to 2 with its stepper, Save.
// The row opened again shows 2; up to 3, Cancel asks "Discard changes?", Discard keeps 2.  The
// service-test screen opens no earlier test at launch, so after a restart on the same data root
// the stored count is read from the test database itself, and the restarted program works on it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopStarted, exitWithin, launchChromium, clickIn, openServiceTestPage } from './harness.mjs';
import { storedStepIterations } from './stepstore.mjs';

const PROGRAM = argument('program');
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

// The program on `root` and a page on it, the disclaimer accepted.
async function open(root) {
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
  started.push({ program, root });
  return { program, ...(await openServiceTestPage(browser, program)) };
}

// Plus, the Protocol category, TCH001; a click on the slid-aside table closes the panel.
async function addTch001(page) {
  await clickIn(page, page.locator('[data-ax="headerView.button.Add"] button').first());
  await clickIn(page, page.locator('[data-ax="Test Category Protocol"]'));
  await clickIn(page, page.locator('[data-ax="Add Test TCH001"]'));
  const step = page.locator('[data-ax="Test Step TCH001"]');
  await step.waitFor();
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction(() => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x >= 0);
  return step;
}

const editorScreen = (page) => page.locator('.screen-DMTestDetailsViewController');
const countField = (page) => editorScreen(page).locator('[data-ax="setting.NumberOfIterations.textField"] input');
const plusOf = (page) => editorScreen(page).locator('[data-ax="setting.NumberOfIterations.stepper"] button', { hasText: '+' });
const barButton = (page, title) => page.locator('.k-NavigationBar', { hasText: 'Details' }).locator('button', { hasText: title });

// The step's editor, opened from its row; answers the count it shows.
async function openEditor(page, step) {
  await clickIn(page, step);
  await countField(page).waitFor();
  return countField(page).inputValue();
}

async function stepUpTo(page, count) {
  await clickIn(page, plusOf(page));
  // The field and the stepper's own figure both show the new count.
  await page.waitForFunction((n) => {
    const row = '.screen-DMTestDetailsViewController [data-ax="setting.NumberOfIterations.';
    const input = document.querySelector(row + 'textField"] input');
    const shown = document.querySelector(row + 'stepper"] .value');
    return input && input.value === n && shown && shown.textContent === n;
  }, String(count));
}

test('the number of iterations is set with its stepper, saved, kept through Discard and a restart', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-step-editor-'));
  const first = await open(root);
  const { page } = first;
  const step = await addTch001(page);

  assert.equal(await openEditor(page, step), '1');
  // Opening the step writes the fixed home into its home parameter, so Save is on from the start.
  await page.waitForFunction(() => [...document.querySelectorAll('.k-NavigationBar button')]
    .some((b) => b.textContent === 'Save' && !b.disabled));
  assert.equal(await editorScreen(page).getByText('Number of Iterations', { exact: true }).count(), 1);
  await shot(page, 'step-editor-opened.png');
  await stepUpTo(page, 2);
  await page.waitForFunction(() => [...document.querySelectorAll('.k-NavigationBar button')]
    .some((b) => b.textContent === 'Save' && !b.disabled));
  await shot(page, 'step-editor-two.png');
  await clickIn(page, barButton(page, 'Save'));
  await editorScreen(page).waitFor({ state: 'detached' });

  assert.equal(await openEditor(page, step), '2', 'saved');
  await stepUpTo(page, 3);
  await clickIn(page, barButton(page, 'Cancel'));
  const question = page.locator('.screen-AlertController', { hasText: 'Discard changes?' });
  await question.getByText('You have unsaved changes, are you sure you want to discard?').waitFor();
  await shot(page, 'step-editor-discard.png');
  await clickIn(page, question.locator('button', { hasText: 'Discard Changes' }));
  await editorScreen(page).waitFor({ state: 'detached' });
  assert.equal(await openEditor(page, step), '2', 'the discarded 3 is gone');
  await clickIn(page, barButton(page, 'Cancel'));
  await editorScreen(page).waitFor({ state: 'detached' });
  await first.context.close();
  assert.deepEqual(first.errors, []);

  // A clean stop, then the same data root again.
  first.program.child.kill('SIGTERM');
  assert.equal(await exitWithin(first.program.child, 10000), 0);
  assert.deepEqual(storedStepIterations(root), [2]);
  const second = await open(root);
  const again = await addTch001(second.page);
  assert.equal(await openEditor(second.page, again), '1', 'a new test starts from the catalogue');
  await clickIn(second.page, barButton(second.page, 'Cancel'));
  await second.context.close();
  assert.deepEqual(second.errors, []);
  second.program.child.kill('SIGTERM');
  assert.equal(await exitWithin(second.program.child, 10000), 0);
  assert.deepEqual(storedStepIterations(root).sort(), [1, 2], 'the first test keeps its 2');
});
