// A stress run by characteristic through the JSON interface, as a script drives the program the
// README starts: TCH001 pairs the lightbulb first; then "Domora Stress Test", the type by
// characteristic, the home, the lightbulb and its Brightness ticked, 6 iterations without delay,
// Start Run, and the end at 100.000% with no failed write or read.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { argument, stopStarted, screenWhere as waitForScreen, act, actOn, nodeWithIdentifier,
  prop, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';

const started = [];
after(async () => {
  await stopStarted(started);
});

const hasClass = (s, cls) => s.nodes.some((n) => n.class === cls);
const alertWith = (s, text) => s.nodes.some((n) => n.class === 'AlertController' && JSON.stringify(n).includes(text));
const console_ = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';
const cells = (s) => s.nodes.filter((n) => n.kind === 'TableViewCell');
const cell = (s, text) => cells(s).find((n) => prop(n, 'text') === text);

function screenWhere(program, found, what, ms = 120000) {
  return waitForScreen(program, found, what, ms, (s) => '\nshown: ' +
    s.nodes.filter((n) => n.kind === 'screen').map((n) => n.class).join(', ') + '\ncells: ' +
    cells(s).map((n) => (prop(n, 'text') || '') + '=' + (prop(n, 'detail') || '')).join(' | '));
}

// TCH001 as the README runs it: the lightbulb picked in the settings with its code, then played.
async function pairWithTCH001(program) {
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => alertWith(s, 'App Start Disclaimer'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  const tile = 'Nearby Accessory Vetrix Lightbulb';
  await screenWhere(program, (s) => nodeWithIdentifier(s, tile), 'the lightbulb among the nearby accessories');
  await actOn(program, { accessibilityIdentifier: tile }, { action: 'tap' });
  await screenWhere(program, (s) => prop(nodeWithIdentifier(s, 'cell.AccessoryName.textField'), 'text') === 'Vetrix Lightbulb',
    'the picked name');
  await actOn(program, { accessibilityIdentifier: 'cell.SetupCode.textField' }, { action: 'fill', text: SETUP_CODE });
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (s) => !hasClass(s, 'DMTestSettingsTableViewController'), 'the settings closed');
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Category Protocol'), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category Protocol' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Add Test TCH001'), 'TCH001 in the toolbox');
  await actOn(program, { accessibilityIdentifier: 'Add Test TCH001' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Step TCH001'), 'the step');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });
  await screenWhere(program, (s) => console_(s).includes('TCH001 PASS') && nodeWithIdentifier(s, 'headerView.button.Play'),
    'TCH001 passed');
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Close' }, { action: 'tap' });
  await screenWhere(program, (s) => alertWith(s, 'Sign Out'), 'the sign-out question');
  await act(program, { action: 'alertAction', title: 'Sign Out' });
  await screenWhere(program, (s) => !hasClass(s, 'DMTestViewController'), 'the menu again');
}

// Types into an entry row and presses return.
async function enter(program, identifier, text) {
  await actOn(program, { accessibilityIdentifier: identifier }, { action: 'focus' });
  await actOn(program, { accessibilityIdentifier: identifier }, { action: 'fill', text });
  await actOn(program, { accessibilityIdentifier: identifier }, { action: 'return' });
}

test('a run by characteristic on the lightbulb\'s Brightness ends at 100.000%', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-stress-run-api-');
  await pairWithTCH001(program);

  await actOn(program, { text: 'Domora Stress Test' }, { action: 'tap' });
  await screenWhere(program, (s) => hasClass(s, 'AccessoryStressTableViewController') && cell(s, 'Start Run'), 'the stress screen');
  await actOn(program, { text: 'Test Type' }, { action: 'tap' });
  await screenWhere(program, (s) => alertWith(s, 'Select Test'), 'the type alert');
  await act(program, { action: 'alertAction', title: 'Read/Write with Characteristics' });
  await screenWhere(program, (s) => prop(cell(s, 'Test Type'), 'detail') === 'Read/Write by Characteristic', 'the type');

  // The home TCH001 paired into, the lightbulb, its Brightness.
  await actOn(program, { text: 'Select Home' }, { action: 'tap' });
  let s = await screenWhere(program, (x) => hasClass(x, 'StressHomeSelector') &&
    cells(x).some((n) => prop(n, 'detail') === '1 acc'), 'a home with the lightbulb');
  const home = prop(cells(s).find((n) => prop(n, 'detail') === '1 acc'), 'text');
  await actOn(program, { text: home }, { action: 'tap' });
  await screenWhere(program, (x) => hasClass(x, 'StressAccessorySelector') &&
    nodeWithIdentifier(x, 'Stress Accessory Vetrix Lightbulb'), 'the accessory picker');
  await actOn(program, { accessibilityIdentifier: 'Stress Accessory Vetrix Lightbulb' }, { action: 'tap' });
  s = await screenWhere(program, (x) => hasClass(x, 'StressCharacteristicSelector') &&
    cells(x).some((n) => (prop(n, 'text') || '').startsWith('Brightness')), 'the characteristic picker');
  const brightness = prop(cells(s).find((n) => (prop(n, 'text') || '').startsWith('Brightness')), 'text');
  await actOn(program, { text: brightness }, { action: 'tap' });
  await screenWhere(program, (x) => prop(cell(x, brightness), 'accessory') === 'checkmark', 'Brightness ticked');
  await act(program, { action: 'back' });
  await screenWhere(program, (x) => !hasClass(x, 'StressCharacteristicSelector'), 'back at the accessories');
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  s = await screenWhere(program, (x) => prop(cell(x, 'Characteristics'), 'detail') === '1 ch', 'the main screen with 1 ch');
  assert.equal(prop(cell(s, 'Home Name'), 'detail'), home);

  await enter(program, 'cell.Iterations.textField', '6');
  await enter(program, 'cell.Delay.textField', '0');
  await actOn(program, { text: 'Start Run' }, { action: 'tap' });
  s = await screenWhere(program, (x) => cell(x, 'Completed 6 of 6') && cell(x, 'Reset Run'), 'the run completed', 240000);
  assert.equal(prop(cell(s, 'Success Rate'), 'detail'), '100.000%');
  assert.equal(prop(cell(s, 'View Failed Writes'), 'detail'), '0');
  assert.equal(prop(cell(s, 'View Failed Reads'), 'detail'), '0');
  assert.equal(prop(cell(s, 'Iterations'), 'detail'), '6 writes');
  assert.equal(prop(cell(s, 'Delay'), 'detail'), '0.000s');

  // The log is offered as a file of the sheet, fetched by its place only.
  await actOn(program, { accessibilityIdentifier: 'stress.button.Share' }, { action: 'tap' });
  s = await screenWhere(program, (x) => hasClass(x, 'ActivityViewController'), 'the share sheet');
  const sheet = s.nodes.find((n) => n.class === 'ActivityViewController');
  assert.equal(prop(sheet, 'file'), 'StressTests.txt');
  const res = await fetch(program.origin + '/api/share/file?item=' + prop(sheet, 'fileItem'),
    { headers: { Authorization: 'Bearer ' + program.token } });
  assert.equal(res.status, 200);
  assert.ok((await res.text()).includes('Starting Accessory Stress'));
  const bad = await fetch(program.origin + '/api/share/file?item=../../etc/passwd',
    { headers: { Authorization: 'Bearer ' + program.token } });
  assert.equal(bad.status, 400);
  const missing = await fetch(program.origin + '/api/share/file?item=5',
    { headers: { Authorization: 'Bearer ' + program.token } });
  assert.equal(missing.status, 404);
});
