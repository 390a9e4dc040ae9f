// The mode picker, the certification screen and a step's iteration results through the JSON
// interface, along the same paths as cert-screens.test.mjs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { argument, stopStarted, screen, screenWhere, actOn, act, nodeWithIdentifier, prop, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const WORKBENCH = argument('workbench');
const TREE = argument('tree');

const started = [];

after(async () => {
  await stopStarted(started);
});

async function start(path, args, prefix) {
  const program = await startOnNewRoot(started, path, prefix, ['--port', '0', ...args]);
  return program;
}

const tap = (program, id) => actOn(program, { accessibilityIdentifier: id }, { action: 'tap' });
const hasClass = (s, name) => s.nodes.some((n) => n.class === name);
const alertWith = (s, text) => s.nodes.find((n) => n.class === 'AlertController' && JSON.stringify(n).includes(text));
const stepRows = (s) => s.nodes.filter((n) => (prop(n, 'id') || '').startsWith('Test Step '));

async function pickMode(program, title) {
  await tap(program, 'menu.button.Mode');
  await screenWhere(program, (s) => hasClass(s, 'DMModePickerTableViewController') &&
    s.nodes.some((n) => prop(n, 'text') === 'Select Mode'), 'the mode picker');
  await actOn(program, { text: title }, { action: 'tap' });
  await screenWhere(program, (s) => !hasClass(s, 'DMModePickerTableViewController'), 'the picker closed');
}

test('certification mode from the menu, and back to test mode, through the JSON interface', async () => {
  const program = await start(PROGRAM, [], 'vetrix-cert-api-');
  await pickMode(program, 'Certification Mode');
  await screenWhere(program, (s) => alertWith(s, 'App Start Disclaimer'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  let s = await screenWhere(program, (x) => hasClass(x, 'DMCertificationViewController') &&
    nodeWithIdentifier(x, 'Test Step TCH001') && !alertWith(x, 'App Start Disclaimer'), 'the catalogue loaded');
  const before = stepRows(s).length;
  assert.ok(before > 10, `a row per catalogue test case (${before})`);
  assert.equal(nodeWithIdentifier(s, 'headerView.button.Add'), undefined, 'no plus button');

  // A tap opens nothing; the deletion is refused.
  await actOn(program, { accessibilityIdentifier: 'Test Step TCH001' }, { action: 'tap' });
  await actOn(program, { accessibilityIdentifier: 'Test Step TCH001' }, { action: 'swipeDelete' }).catch(() => {});
  s = await screen(program);
  assert.equal(hasClass(s, 'DMTestDetailsViewController'), false, 'no step detail');
  assert.equal(stepRows(s).length, before, 'nothing deleted');

  await tap(program, 'headerView.button.Close');
  await screenWhere(program, (x) => alertWith(x, 'Sign Out'), 'the sign-out question');
  await act(program, { action: 'alertAction', title: 'Sign Out' });
  await screenWhere(program, (x) => !hasClass(x, 'DMCertificationViewController'), 'the menu again');

  await pickMode(program, 'Test Mode');
  s = await screenWhere(program, (x) => hasClass(x, 'DMTestViewController') && alertWith(x, 'App Start Disclaimer'),
    'the service-test screen');
  assert.equal(hasClass(s, 'DMCertificationViewController'), false);
});

test('a step\'s iteration results in the workbench, through the JSON interface', async () => {
  const program = await start(WORKBENCH, ['--tree', TREE], 'vetrix-iterations-api-');
  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'workbench.menu.open');
  await screenWhere(program, (s) => alertWith(s, 'Soak Check'), 'the open sheet');
  await act(program, { action: 'alertAction', title: 'Soak Check' });
  await tap(program, 'TestViewControllerShowMenuButton');
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'tree.row.Read Level'), 'the step row');
  await tap(program, 'tree.row.Read Level');
  await screenWhere(program, (s) => hasClass(s, 'TestDetailsTableViewController') &&
    s.nodes.some((n) => prop(n, 'title') === 'View Iteration Results' || prop(n, 'text') === 'View Iteration Results'),
  'the step editor');
  await actOn(program, { text: 'View Iteration Results' }, { action: 'tap' });
  const value = (s, id) => prop(nodeWithIdentifier(s, 'iterationResults.value.' + id), 'text');
  let s = await screenWhere(program, (x) => value(x, 'total') === '5', 'the iteration results');

  const filter = nodeWithIdentifier(s, 'iterationResults.filter');
  assert.ok(filter, 'the filter');
  await actOn(program, { accessibilityIdentifier: 'iterationResults.filter' }, { action: 'segment', index: 3 });
  s = await screenWhere(program, (x) => prop(nodeWithIdentifier(x, 'iterationResults.caption.share'), 'text') === 'Fail(%)',
    'the Fail figures');
  assert.equal(value(s, 'share'), '20');
  assert.equal(value(s, 'count'), '1');
  assert.equal(s.nodes.filter((n) => prop(n, 'id') === 'iterationResults.cell.result').length, 2, 'two rows');

  await actOn(program, { accessibilityIdentifier: 'iterationResults.cell.detailsButton',
    within: { accessibilityIdentifier: 'iterationResults.row.4' } }, { action: 'tap' });
  s = await screenWhere(program, (x) => alertWith(x, 'Actual Value'), 'the value alert');
  assert.ok(JSON.stringify(alertWith(s, 'Actual Value')).includes('first reading\\nsecond reading'));
  await act(program, { action: 'alertAction', title: 'Done' });
  await screenWhere(program, (x) => !alertWith(x, 'Actual Value'), 'the alert closed');
});
