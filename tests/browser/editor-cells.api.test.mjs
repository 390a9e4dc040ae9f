// The step editor's parameter rows through the JSON interface, as a script drives the program the
// README starts: the global settings off, plus, TCH001, tap its row; the accessory name and a
// seven-digit setup code typed, Save → "Setup code invalid"; the lightbulb's code and a time-out of
// 59, Save → "Increase Timeout"; 60 through the field's own "Done", Save closes; play → "TCH001
// PASS".  The setup code reaches no screen, console, log or test database in the clear, and after a
// clean stop the step's values are in the test database.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopStarted, exitWithin, screen, screenWhere, act, actOn, nodeWithIdentifier, prop }
  from './harness.mjs';
import { storedParameters } from './stepstore.mjs';

const PROGRAM = argument('program');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const SHORT_CODE = '1014800';
const started = [];

after(async () => {
  await stopStarted(started);
});

const NAME = 'parameter.funcTCH001.textField';
const CODE = 'parameter.password.textField';
const HOME = 'parameter.toHome.textField';
const TIMEOUT = 'parameter.withTimeout.textField';
const editorShown = (s) => s.nodes.some((n) => n.class === 'DMTestDetailsViewController');
const alertShown = (s, text) => s.nodes.some((n) => n.class === 'AlertController' && JSON.stringify(n).includes(text));
const consoleText = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';

// Files of the data folder that hold `text`, but for the credential store.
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

async function start(root) {
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
  started.push({ program, root });
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => alertShown(s, 'App Start Disclaimer'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  return program;
}

async function globalSettingsOff(program) {
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'cell.GlobalSettingsEnabled.switch'), 'the settings');
  await actOn(program, { accessibilityIdentifier: 'cell.GlobalSettingsEnabled.switch' }, { action: 'setOn', on: false });
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (s) => !s.nodes.some((n) => n.class === 'DMTestSettingsTableViewController'),
    'the settings closed');
}

async function addTch001(program) {
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Category Protocol'), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category Protocol' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Add Test TCH001'), 'the row of TCH001');
  await actOn(program, { accessibilityIdentifier: 'Add Test TCH001' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Step TCH001'), 'the step of TCH001');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
}

const fill = (program, id, text) => actOn(program, { accessibilityIdentifier: id }, { action: 'fill', text });

async function saveRefused(program, title) {
  await actOn(program, { text: 'Save' }, { action: 'tap' });
  const s = await screenWhere(program, (x) => alertShown(x, title), 'the alert ' + title);
  await act(program, { action: 'alertAction', title: 'OK' });
  await screenWhere(program, (x) => !alertShown(x, title) && editorShown(x), 'the editor again');
  return s;
}

test('a step takes its own accessory, setup code and time-out, checked on Save, and runs with them', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-editor-cells-api-'));
  const program = await start(root);
  await globalSettingsOff(program);
  await addTch001(program);
  await actOn(program, { accessibilityIdentifier: 'Test Step TCH001' }, { action: 'tap' });
  let s = await screenWhere(program, (x) => editorShown(x) && nodeWithIdentifier(x, NAME), 'the parameter rows');
  // The labels the catalogue gives, the home fixed and grey, the required values framed red.
  for (const label of ['Accessory Name', 'Password', 'Home Name', 'Timeout'])
    assert.ok(s.nodes.some((n) => n.kind === 'Label' && prop(n, 'text') === label), label);
  assert.equal(prop(nodeWithIdentifier(s, HOME), 'text'), 'ZOV Test Home');
  await assert.rejects(fill(program, HOME, 'Elsewhere'), /409/, 'the home cannot be typed into');
  assert.equal(prop(nodeWithIdentifier(s, NAME), 'borderWidth'), '2');
  assert.equal(prop(nodeWithIdentifier(s, TIMEOUT), 'text'), '0');

  // A focused field shows its toolbar; its "Done" ends the edit.
  await actOn(program, { accessibilityIdentifier: NAME }, { action: 'focus' });
  s = await screenWhere(program, (x) => x.nodes.some((n) => prop(n, 'inputAccessory') === 'yes'), 'the toolbar');
  const bar = s.nodes.find((n) => prop(n, 'inputAccessory') === 'yes');
  assert.deepEqual(bar.items.map((i) => i.title).filter(Boolean), ['Done', 'Reset']);
  await fill(program, NAME, 'Vetrix Lightbulb');
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  s = await screenWhere(program, (x) => !x.nodes.some((n) => prop(n, 'inputAccessory') === 'yes') &&
    prop(nodeWithIdentifier(x, NAME), 'borderWidth') !== '2', 'the name kept, its frame gone');
  assert.equal(prop(nodeWithIdentifier(s, NAME), 'text'), 'Vetrix Lightbulb');

  await fill(program, CODE, SHORT_CODE);
  s = await saveRefused(program, 'Setup code invalid');
  assert.ok(JSON.stringify(s).includes('Please enter a 8 digit numeric setup code'));
  await fill(program, CODE, SETUP_CODE);
  assert.ok(!JSON.stringify(await screen(program)).includes(SETUP_CODE), 'the code never reaches the screen');
  await fill(program, TIMEOUT, '59');
  s = await saveRefused(program, 'Increase Timeout');
  assert.ok(JSON.stringify(s).includes('Please enter a timeout value greater than or equal to 60 seconds.'));
  await fill(program, TIMEOUT, '60');
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (x) => prop(nodeWithIdentifier(x, TIMEOUT), 'text') === '60', 'the time-out 60');
  await actOn(program, { text: 'Save' }, { action: 'tap' });
  await screenWhere(program, (x) => !editorShown(x), 'the editor closed');

  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  s = await screenWhere(program, (x) => consoleText(x).includes('TCH001 PASS') || consoleText(x).includes('TCH001 FAIL'),
    'the verdict', 120000);
  assert.ok(consoleText(s).includes('TCH001 PASS'), consoleText(s));
  assert.ok(consoleText(s).includes('Vetrix Lightbulb'));
  assert.ok(!JSON.stringify(s).includes(SETUP_CODE), 'not on the screen or in the console');

  program.child.kill('SIGTERM');
  assert.equal(await exitWithin(program.child, 10000), 0);
  assert.deepEqual(filesHolding(root, SETUP_CODE), [], 'no log or other file holds the code');
  // The edited step first (a run works on a copy of the tree); its setup code is a reference to
  // the credential store's item.
  const stored = storedParameters(root).slice(0, 4);
  assert.match(stored[1][1], /^credential-item:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
  stored[1][1] = 'reference';
  assert.deepEqual(stored,
    [['funcTCH001', 'Vetrix Lightbulb'], ['password', 'reference'], ['toHome', 'ZOV Test Home'], ['withTimeout', '60']]);
});
