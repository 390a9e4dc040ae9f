// TCH001 end to end through the JSON interface, as a script drives the program the README starts:
// accept the disclaimer, pick "Vetrix Lightbulb" among the nearby accessories and type its setup
// code, add TCH001 from the catalogue and run it.  The console ends with the verdict, the step's
// result button gives the result and opens the results per test case.  A wrong setup code fails
// the step with a reason; a stop while the first of two test cases waits for the person keeps the
// second from running; a catalogue entry whose case this build lacks fails with the reason.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopStarted, screen, screenWhere as waitForScreen, act, actOn, nodeWithIdentifier,
  prop } from './harness.mjs';

const PROGRAM = argument('program');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const WRONG_CODE = '12345678';

const started = [];

async function start(env = {}) {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-tch001-api-'));
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root, ...env });
  program.root = root;
  started.push({ program, root });
  return program;
}

// The files of the data folder, but for the credential store, that hold `text`.
function filesHolding(root, text) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) { if (entry.name !== 'Credentials') walk(path); continue; }
      if (!entry.isFile()) continue;  // the world's socket, say
      if (readFileSync(path).includes(text)) found.push(path);
    }
  };
  walk(root);
  return found;
}

after(async () => {
  await stopStarted(started);
});

// The screen once `found` holds for it, or a failure naming `what` with the console, the screens
// shown and the last labels.
function screenWhere(program, found, what, ms = 60000) {
  return waitForScreen(program, found, what, ms, (s) => '\nconsole:' + console_(s) + '\nshown: ' +
    s.nodes.filter((n) => n.kind === 'screen').map((n) => n.class + ' ' + (prop(n, 'title') || '')).join(', ') + '\nlabels: ' +
    s.nodes.filter((n) => n.kind === 'Label' || n.kind === 'Button').map((n) => prop(n, 'text') || prop(n, 'title')).filter(Boolean).slice(-30).join(' | '));
}

const byId = (s, id) => s.nodes.find((n) => n.id === id);
const console_ = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';

// Disclaimer, then the settings: the lightbulb's tile, the setup code, Done.
async function setUp(program, code) {
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  // The nearby accessories are drawn again as the browser finds each one.
  const tile = 'Nearby Accessory Vetrix Lightbulb';
  await screenWhere(program, (x) => nodeWithIdentifier(x, tile), 'the lightbulb among the nearby accessories');
  await actOn(program, { accessibilityIdentifier: tile }, { action: 'tap' });
  await screenWhere(program, (x) => prop(nodeWithIdentifier(x, 'cell.AccessoryName.textField'), 'text') === 'Vetrix Lightbulb',
    'the picked name in its field');
  await actOn(program, { accessibilityIdentifier: 'cell.SetupCode.textField' }, { action: 'fill', text: code });
  const typed = await screen(program);
  assert.ok(!JSON.stringify(typed).includes(code), 'the setup code never reaches the screen in clear');
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (x) => !x.nodes.some((n) => n.class === 'DMTestSettingsTableViewController'), 'the settings closed');
}

// Plus, the Protocol category, then each test case's row; the panel closes with a tap on the
// slid-aside table.
async function addTestCases(program, names, category = 'Protocol') {
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Category ' + category), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category ' + category }, { action: 'tap' });
  for (const name of names) {
    await screenWhere(program, (x) => nodeWithIdentifier(x, 'Add Test ' + name), 'the row of ' + name);
    await actOn(program, { accessibilityIdentifier: 'Add Test ' + name }, { action: 'tap' });
    await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Step ' + name), 'the step of ' + name);
  }
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
}

const resultButton = (s, name) => {
  const row = nodeWithIdentifier(s, 'Test Step ' + name);
  if (!row) return undefined;
  const find = (n) => {
    if (!n) return undefined;
    if (prop(n, 'id') === 'testStep.cell.result.button') return n;
    for (const c of n.children) { const f = find(byId(s, c)); if (f) return f; }
    return undefined;
  };
  return find(row);
};

// The results screen opened from the step's result button: [testCaseId, result, reason] per row.
async function openResults(program, name) {
  // The rows are drawn again just after the run's last console line: wait for the button.
  await screenWhere(program, (x) => resultButton(x, name), 'the result button of ' + name);
  const step = { accessibilityIdentifier: 'Test Step ' + name };
  await actOn(program, { accessibilityIdentifier: 'testStep.cell.result.button', within: step }, { action: 'tap' });
  const shown = await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'DMResultsTableViewController'), 'the results');
  const rows = [];
  const ids = ['testCaseResult.cell.name.label', 'testCaseResult.cell.result.label', 'testCaseResult.cell.reason.label'];
  for (const n of shown.nodes.filter((m) => m.kind === 'TableViewCell' && m.class === 'DMTestCaseResultTableViewCell')) {
    const labels = n.children.map((c) => byId(shown, c)).filter(Boolean);
    rows.push(ids.map((id) => prop(labels.find((l) => prop(l, 'id') === id), 'text') || ''));
  }
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  return rows;
}

test('TCH001 passes against the lightbulb with its setup code', async () => {
  const program = await start();
  await setUp(program, SETUP_CODE);
  await addTestCases(program, ['TCH001']);
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  const s = await screenWhere(program, (x) => console_(x).includes('TCH001 PASS') && resultButton(x, 'TCH001'), 'the verdict');
  assert.ok(!console_(s).includes(SETUP_CODE), 'the console never shows the setup code');
  const button = resultButton(s, 'TCH001');
  assert.equal(prop(button, 'title'), 'Pass');
  assert.match(prop(button, 'background'), /^#86bd6e/i, 'green');
  assert.deepEqual(await openResults(program, 'TCH001'), [['TCH001', 'Pass', '']]);
  // Logs, defaults, the test database and the home data never hold the setup code.
  assert.deepEqual(filesHolding(program.root, SETUP_CODE), []);
});

test('a wrong setup code fails the step and the results give the reason', async () => {
  const program = await start();
  await setUp(program, WRONG_CODE);
  await addTestCases(program, ['TCH001']);
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  const s = await screenWhere(program, (x) => resultButton(x, 'TCH001') && prop(resultButton(x, 'TCH001'), 'title') === 'Fail',
    'the failed step');
  assert.ok(console_(s).includes('TCH001 FAIL'), console_(s));
  const rows = await openResults(program, 'TCH001');
  assert.equal(rows.length, 1);
  assert.equal(rows[0][0], 'TCH001');
  assert.equal(rows[0][1], 'Fail');
  assert.ok(rows[0][2].length > 0, 'a reason');
  assert.ok(!rows[0][2].includes(WRONG_CODE), 'the reason does not show the setup code');
});

test('a stop during the first of two test cases keeps the second from running', async () => {
  const program = await start();
  await setUp(program, SETUP_CODE);
  // TCH002 first: it cannot end before the person answers its reset prompt, which this test does
  // only after the stop, so the stop always lands inside it.  The stop button shows as the run
  // starts, while TCH002 still reads and removes the accessory ahead of the prompt.
  await addTestCases(program, ['TCH002', 'TCH001']);
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  await screenWhere(program, (x) => nodeWithIdentifier(x, 'Stop Button'), 'the stop button');
  await actOn(program, { accessibilityIdentifier: 'Stop Button' }, { action: 'tap' });
  await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'AlertController' &&
    JSON.stringify(n).includes('Manual Change Required')), 'the reset prompt');
  await act(program, { action: 'alertAction', title: 'OK' });
  const s = await screenWhere(program, (x) => console_(x).includes('Test Stopped Manually') &&
    nodeWithIdentifier(x, 'headerView.button.Play'), 'the stop honoured and the play button back');
  const lines = console_(s);
  assert.ok(lines.includes('Stop Test Initiated by User'));
  assert.ok(lines.includes('TCH002'), 'the first test case ran to its end');
  assert.ok(!lines.includes('TCH001'), 'the second never started');
  assert.equal(resultButton(s, 'TCH001'), undefined, 'no result for the second');
  assert.deepEqual((await openResults(program, 'TCH002')).map((r) => r[0]), ['TCH002']);
});

// The program's resources with a catalogue in which TCS001 names a method this build does not
// have, as a catalogue newer than the program would: the test-case table changed and the seed
// store made from it again by the build's own tool.
function resourcesWithAnUnbuiltCase() {
  const folder = mkdtempSync(join(tmpdir(), 'vetrix-tch001-resources-'));
  cpSync(argument('resources'), folder, { recursive: true });
  for (const name of ['Trelmo.sqlite', 'Trelmo.sqlite-wal', 'Trelmo.sqlite-shm']) rmSync(join(folder, name), { force: true });
  const table = JSON.parse(readFileSync(join(argument('sources'), 'catalogue', 'test-cases.json'), 'utf8'));
  const entry = findEntry(table, 'TCS001');
  assert.ok(entry, 'TCS001 is in the test-case table');
  entry.selector = 'funcTCS001NotInThisBuild:password:toHome:withTimeout:';
  const tableFile = join(folder, 'catalogue', 'test-cases.json');
  writeFileSync(tableFile, JSON.stringify(table));
  execFileSync(argument('seedstore'), [join(argument('sources'), 'TrelmoDataModel.json'),
    join(argument('sources'), 'seed', 'TrelmoSeed.json'), join(folder, 'Trelmo.sqlite'), tableFile]);
  return folder;
}

function findEntry(node, identifier) {
  if (Array.isArray(node)) {
    for (const x of node) { const found = findEntry(x, identifier); if (found) return found; }
  } else if (node && typeof node === 'object') {
    if (node.identifier === identifier && typeof node.selector === 'string') return node;
    for (const x of Object.values(node)) { const found = findEntry(x, identifier); if (found) return found; }
  }
  return undefined;
}

test('a catalogue entry without an implementation fails at once and the console says why', async () => {
  const resources = resourcesWithAnUnbuiltCase();
  after(() => rmSync(resources, { recursive: true, force: true }));
  const program = await start({ VETRIX_RESOURCES_DIR: resources });
  await setUp(program, SETUP_CODE);
  const UNIMPLEMENTED = 'TCS001';
  await addTestCases(program, [UNIMPLEMENTED], 'Reliability');
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  const s = await screenWhere(program, (x) => resultButton(x, UNIMPLEMENTED) &&
    prop(resultButton(x, UNIMPLEMENTED), 'title') === 'Fail', 'the failed step');
  assert.ok(console_(s).includes('Cannot get method signature.'), console_(s));
  assert.deepEqual(await openResults(program, UNIMPLEMENTED), [[UNIMPLEMENTED, 'Fail', 'Cannot get method signature.']]);
});
