// Adding API steps through the JSON interface, against the editor workbench under application
// type 0 with the fixture catalogue, along the path of api-toolbox.test.mjs: Toolbox → technology
// → category → an add button → "New Test" → name → Create; a second API without a prompt; a third
// found by the search; the three steps at 1, 2, 3 after a restart on the same data root.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, screen, screenWhere, actOn, act, nodeWithIdentifier, prop, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const CATALOGUE = argument('catalogue');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-api-toolbox-api-'));

const stop = () => stopCleanly(running);

after(async () => {
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start() {
  running = await startProgram(WORKBENCH, ['--port', '0', '--catalogue', CATALOGUE], { VETRIX_DATA_ROOT: dataRoot });
  return running;
}

const tap = (program, id) => actOn(program, { accessibilityIdentifier: id }, { action: 'tap' });
const has = (id) => (s) => nodeWithIdentifier(s, id) !== undefined;
const alertNamed = (s, title) => s.nodes.find((n) => n.class === 'AlertController' && prop(n, 'title') === title);
const alerts = (s) => s.nodes.filter((n) => n.class === 'AlertController');
// The tree's rows, by name, in the order of their row numbers.
const treeRows = (s) => s.nodes.filter((n) => (prop(n, 'id') || '').startsWith('tree.row.'))
  .map((n) => [Number(prop(n, 'row')), prop(n, 'id').slice('tree.row.'.length)])
  .sort((a, b) => a[0] - b[0]);
const addButtonOf = (display) => ({ accessibilityIdentifier: 'api.cell.add.button', within: { accessibilityIdentifier: 'API ' + display } });

test('API steps through the JSON interface', async () => {
  const program = await start();
  await tap(program, 'TestViewControllerShowToolboxButton');
  let s = await screenWhere(program, has('Technology Lighting'), 'the technologies');
  assert.ok(nodeWithIdentifier(s, 'toolbox.search'), 'the search bar');
  assert.equal(nodeWithIdentifier(s, 'Technology DomoraTestCase'), undefined, 'never listed');

  await tap(program, 'Technology Lighting');
  await screenWhere(program, has('API Category Lamps'), 'the categories');
  await tap(program, 'API Category Lamps');
  s = await screenWhere(program, has('API Set Lamp Power'), 'the APIs');
  assert.equal(nodeWithIdentifier(s, 'API Factory Reset Lamp'), undefined, 'internal only: hidden');

  // No test open: the name first.
  await actOn(program, addButtonOf('Set Lamp Power'), { action: 'tap' });
  s = await screenWhere(program, (x) => alertNamed(x, 'New Test'), 'the prompt');
  await act(program, { action: 'alertText', index: 0, text: 'Kitchen Lamp' });
  await act(program, { action: 'alertAction', title: 'Create' });
  s = await screenWhere(program, has('tree.row.Set Lamp Power'), 'the first step');
  assert.equal(alerts(s).length, 0);

  // A test is open: no prompt.
  await actOn(program, addButtonOf('Set Lamp Mode'), { action: 'tap' });
  s = await screenWhere(program, has('tree.row.Set Lamp Mode'), 'the second step');
  assert.equal(alerts(s).length, 0, 'no prompt for the second');

  // The details' search: "%" and the rest as typed; the results list over the APIs.
  await actOn(program, { accessibilityIdentifier: 'toolbox.details.search' }, { action: 'fill', text: '50%' });
  s = await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'APITableViewController') &&
    has('API Read 50% Threshold')(x), 'the results');
  assert.equal(nodeWithIdentifier(s, 'API Read 500 Lux Threshold'), undefined, 'a literal percent');
  await actOn(program, { accessibilityIdentifier: 'toolbox.details.search' }, { action: 'fill', text: ' lux ' });
  await screenWhere(program, has('API Read 500 Lux Threshold'), 'the lux threshold found');
  await actOn(program, addButtonOf('Read 500 Lux Threshold'), { action: 'tap' });
  s = await screenWhere(program, has('tree.row.Read 500 Lux Threshold'), 'the third step');
  assert.deepEqual(treeRows(s),
    [[0, 'Kitchen Lamp'], [1, 'Set Lamp Power'], [2, 'Set Lamp Mode'], [3, 'Read 500 Lux Threshold']]);
  await actOn(program, { accessibilityIdentifier: 'toolbox.details.search' }, { action: 'cancel' });
  await screenWhere(program, (x) => !x.nodes.some((n) => n.class === 'APITableViewController'), 'the search ended');

  // After a restart on the same data root (the store already there is kept).
  await stop();
  const again = await start();
  await tap(again, 'TestViewControllerShowMenuButton');
  await tap(again, 'workbench.menu.open');
  await screenWhere(again, (x) => alerts(x).length > 0, 'the open sheet');
  await act(again, { action: 'alertAction', title: 'Kitchen Lamp' });
  s = await screenWhere(again, has('tree.row.Read 500 Lux Threshold'), 'the test again');
  assert.deepEqual(treeRows(s),
    [[0, 'Kitchen Lamp'], [1, 'Set Lamp Power'], [2, 'Set Lamp Mode'], [3, 'Read 500 Lux Threshold']]);
  assert.equal((await screen(again)).nodes.filter((n) => (prop(n, 'id') || '') === 'tree.row.Kitchen Lamp').length, 1,
    'one test of that name');
});
