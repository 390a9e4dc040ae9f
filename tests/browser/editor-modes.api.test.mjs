// The tree editor's modes through the JSON interface, against the editor workbench with the same
// fixture tree as editor-modes.test.mjs and along the same path: open from the menu, Edit, Select,
// rows counted in "Delete(n)", Done, the name field, and the name after a restart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, screen, screenWhere, actOn, act, nodeWithIdentifier, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-editor-api-'));

const stop = () => stopCleanly(running);

after(async () => {
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start(args) {
  running = await startProgram(WORKBENCH, ['--port', '0', ...args], { VETRIX_DATA_ROOT: dataRoot });
  return running;
}

const tap = (program, id) => actOn(program, { accessibilityIdentifier: id }, { action: 'tap' });
const toolbar = (s) => s.nodes.find((n) => n.kind === 'Toolbar');
const item = (s, ax) => (toolbar(s).items || []).find((i) => i.ax === ax);
const hasBar = (s) => s.nodes.some((n) => n.kind === 'NavigationBar' &&
  (n.items || []).some((i) => i.ax === 'TestViewControllerShowEditingToolsButton'));
const row = (s, name) => nodeWithIdentifier(s, 'tree.row.' + name);

async function openTest(program, name) {
  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'workbench.menu.open');
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the open sheet');
  await act(program, { action: 'alertAction', title: name });
  await tap(program, 'TestViewControllerShowMenuButton');
  return screenWhere(program, (s) => row(s, name), 'the row of ' + name);
}

test('modes, toolbar and menu through the JSON interface', async () => {
  const program = await start(['--tree', TREE]);
  let s = await openTest(program, 'Kitchen Check');
  for (const name of ['Lights', 'Read Brightness', 'Write Brightness', 'Identify']) assert.ok(row(s, name), name);
  assert.equal(toolbar(s).pins.bottom, -44, 'the toolbar below the screen');

  await tap(program, 'TestViewControllerShowEditingToolsButton');
  s = await screenWhere(program, (x) => toolbar(x).pins.bottom === 0, 'the toolbar in');
  assert.equal(hasBar(s), false, 'the bar out');

  await tap(program, 'TestViewControllerDeleteAndGroupButton');
  s = await screenWhere(program, (x) => item(x, 'TestViewControllerDeleteButton').title === 'Delete', 'Delete');
  assert.equal(item(s, 'TestViewControllerDeleteButton').enabled, false);
  assert.equal(hasBar(s), false);
  for (const name of ['Read Brightness', 'Write Brightness', 'Identify']) await tap(program, 'tree.row.' + name);
  s = await screenWhere(program, (x) => item(x, 'TestViewControllerDeleteButton').title === 'Delete(3)', 'Delete(3)');
  for (const ax of ['TestViewControllerDeleteButton', 'TestViewControllerGroupButton', 'TestViewControllerDuplicateButton'])
    assert.equal(item(s, ax).enabled, true, ax);
  assert.equal(item(s, 'TestViewControllerDeleteAndGroupButton').clear, true, 'Select hidden');
  await tap(program, 'tree.row.Identify');
  await screenWhere(program, (x) => item(x, 'TestViewControllerDeleteButton').title === 'Delete(2)', 'Delete(2)');

  await tap(program, 'TestViewControllerDoneButton');
  s = await screenWhere(program, (x) => toolbar(x).pins.bottom === -44 && hasBar(x), 'the toolbar out, the bar in');

  await tap(program, 'TestViewControllerShowMenuButton');
  const field = { accessibilityIdentifier: 'TestViewControllerTestNameField' };
  await actOn(program, field, { action: 'fill', text: 'Pantry Check' });
  await actOn(program, field, { action: 'return' });
  s = await screenWhere(program, (x) => row(x, 'Pantry Check'), 'the renamed root');
  assert.equal(row(s, 'Kitchen Check'), undefined);

  await stop();
  const again = await start([]);
  s = await openTest(again, 'Pantry Check');
  assert.ok(row(s, 'Identify'));
  assert.equal((await screen(again)).nodes.filter((n) => n.class === 'AlertController').length, 0);
});
