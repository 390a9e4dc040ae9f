// Building a test from the catalogue against the program as the README starts it: accept the
// disclaimer, plus, the category holding TCH001, its row; the service-test table then shows the
// TCH001 step with its result button hidden.  Once through the JSON interface, as a script
// drives it, and once in headless Chromium.  And the first opening of the toolbox, which imports
// the catalogue: progress, then the categories, and every action answered at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, screen, screenWhere, act, actOn, nodeWithIdentifier,
  prop, openServiceTestPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
const CATEGORY = 'Protocol';
// How long a screen is waited for.
const WAIT = 15000;

let browser;
const started = [];

async function start() {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-catalogue-');
  return program;
}

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stopStarted(started);
});

const texts = (s, node) => node.children.map((id) => s.nodes.find((n) => n.id === id))
  .filter(Boolean).map((n) => prop(n, 'text'));

// The step row of TCH001: its test case's name and usage, and no result button on the screen
// (a hidden view is not part of the screen).
function checkStepRow(s) {
  const row = nodeWithIdentifier(s, 'Test Step TCH001');
  assert.ok(row, 'the TCH001 step row');
  assert.equal(prop(row, 'row'), '2', 'after the root and the group');
  const shown = texts(s, row);
  assert.equal(shown[0], 'TCH001');
  assert.ok(shown[1] && shown[1].length > 0, 'the usage under the name');
  assert.equal(nodeWithIdentifier(s, 'testStep.cell.result.button'), undefined, 'the result button is hidden');
}

test('through the JSON interface', async () => {
  const program = await start();
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer', WAIT);
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  let s = await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Category ' + CATEGORY), 'the categories', WAIT);
  const toolbox = s.nodes.find((n) => n.class === 'GizmarToolboxViewController');
  assert.ok(toolbox, 'the toolbox');
  await actOn(program, { accessibilityIdentifier: 'Test Category ' + CATEGORY }, { action: 'tap' });
  s = await screenWhere(program, (x) => nodeWithIdentifier(x, 'Add Test TCH001'), 'the test cases of ' + CATEGORY,
    WAIT);
  assert.ok(s.nodes.some((n) => n.class === 'TechnologyDetailsViewController'));
  await actOn(program, { accessibilityIdentifier: 'Add Test TCH001' }, { action: 'tap' });
  s = await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Step TCH001'), 'the step row', WAIT);
  checkStepRow(s);
  // The same row again adds nothing: still one step row.
  await actOn(program, { accessibilityIdentifier: 'Add Test TCH001' }, { action: 'tap' });
  s = await screen(program);
  assert.equal(s.nodes.filter((n) => prop(n, 'id') === 'Test Step TCH001').length, 1);
});

test('in headless Chromium', async () => {
  const program = await start();
  const { page, context, errors } = await openServiceTestPage(browser, program);

  // The page lays the header's strip out by its pins, which stacks some of its round buttons on
  // one another; the plus button's own click is sent to it directly.
  const plus = page.locator('[data-ax="headerView.button.Add"] button').first();
  await plus.dispatchEvent('click');
  const category = page.locator(`[data-ax="Test Category ${CATEGORY}"]`);
  await category.waitFor();
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'catalogue-categories.png'), fullPage: true });
  await clickIn(page, category);
  const row = page.locator('[data-ax="Add Test TCH001"]');
  await row.waitFor();
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'catalogue-test-cases.png'), fullPage: true });
  await clickIn(page, row);
  const step = page.locator('[data-ax="Test Step TCH001"]');
  await step.waitFor();
  // A click on the slid-aside table (its tap recogniser) closes the panel.
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction((x) => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x < x - 100,
    box.x);
  await step.getByText('TCH001', { exact: true }).waitFor();
  assert.equal(await page.locator('[data-ax="testStep.cell.result.button"]').count(), 0, 'the result button is hidden');
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'catalogue-step.png'), fullPage: true });
  checkStepRow(await screen(program));
  await context.close();
  assert.deepEqual(errors, []);
});

// The first tap on plus imports the catalogue into the fresh test database.  The page shows the
// toolbox's spinner, then the categories; the main queue stays free meanwhile, so no action of
// the page is left pending (202).
test('the first opening of the toolbox shows progress, then the categories, and nothing waits', async () => {
  const program = await start();
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const answers = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === '/api/act') answers.push(r.status());
  });
  await page.goto(program.address);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  await clickIn(page, page.getByText('Domora Service', { exact: true }));
  const disclaimer = page.locator('.screen-AlertController', { hasText: 'App Start Disclaimer' });
  await clickIn(page, disclaimer.locator('button', { hasText: 'Accept' }));
  await disclaimer.waitFor({ state: 'detached' });

  // What the program sends the page, message by message (the page may apply two close ones in
  // one go): P when the spinner turns, C when a category is there.
  await page.evaluate(() => new Promise((resolve) => {
    window.toolboxStates = [];
    const note = (nodes) => {
      const id = (n) => (n.props.find(([k]) => k === 'id') || [])[1];
      const spinning = nodes.some((n) => id(n) === 'toolbox.progress' &&
        n.props.some(([k, v]) => k === 'animating' && v === 'yes'));
      const category = nodes.some((n) => (id(n) || '').startsWith('Test Category '));
      for (const [seen, state] of [[spinning, 'P'], [category, 'C']])
        if (seen && window.toolboxStates[window.toolboxStates.length - 1] !== state) window.toolboxStates.push(state);
    };
    const events = new EventSource('/api/events');
    events.addEventListener('screen', (e) => { note(JSON.parse(e.data).nodes); resolve(); });
    events.addEventListener('patch', (e) => note(JSON.parse(e.data).set));
  }));
  const plus = page.locator('[data-ax="headerView.button.Add"] button').first();
  const tapped = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/act');
  await plus.dispatchEvent('click');
  assert.equal((await tapped).status(), 200, 'the tap on plus is answered at once');
  const spinner = page.locator('[data-ax="toolbox.progress"] .spin');
  // A fast machine may be done before a screenshot: the states above say what was shown.
  if (SHOTS && await spinner.waitFor({ timeout: 2000 }).then(() => true, () => false))
    await page.screenshot({ path: join(SHOTS, 'catalogue-import-progress.png'), fullPage: true });
  const category = page.locator(`[data-ax="Test Category ${CATEGORY}"]`);
  await category.waitFor({ timeout: WAIT });
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'catalogue-import-categories.png'), fullPage: true });
  assert.equal(await spinner.count(), 0, 'the spinner goes with the categories');
  const states = await page.evaluate(() => window.toolboxStates);
  assert.deepEqual(states, ['P', 'C'], 'the spinner, then the categories');

  // The toolbox works on: the category's test cases.
  await clickIn(page, category);
  await page.locator('[data-ax="Add Test TCH001"]').waitFor();
  assert.ok(answers.length >= 4, 'the page acted through the JSON interface: ' + answers);
  assert.deepEqual(answers.filter((s) => s !== 200), [], 'every action answered at once');
  await context.close();
  assert.deepEqual(errors, []);
});
