// Tree edits through the JSON interface, against the editor workbench with the fixture
// tree-edits.json ("Suite": Alpha, Bravo, Charlie, the group Lights with Read and Write, Delta;
// "Other": Echo), along the same path as tree-edits.test.mjs: Select → two steps → Group; Duplicate;
// Delete(1) on a group; Move; the menu's Duplicate with a taken and a new name; Insert…; a restart
// on the same data root; Delete All in the copy.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, screenWhere, actOn, act, nodeWithIdentifier, prop, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-tree-edits-api-'));

const stop = () => stopCleanly(running);

after(async () => {
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start(args) {
  running = await startProgram(WORKBENCH, ['--port', '0', ...args], { VETRIX_DATA_ROOT: dataRoot });
  return running;
}

// An action whatever its answer: the refusals are part of what is tested.
async function post(program, body) {
  const res = await fetch(program.origin + '/api/act', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return { status: res.status, reply: await res.json() };
}

const tap = (program, id) => actOn(program, { accessibilityIdentifier: id }, { action: 'tap' });
const toolbar = (s) => s.nodes.find((n) => n.kind === 'Toolbar');
const item = (s, ax) => (toolbar(s).items || []).find((i) => i.ax === ax);
const deleteTitle = (s) => item(s, 'TestViewControllerDeleteButton').title;
const row = (s, name) => nodeWithIdentifier(s, 'tree.row.' + name);
// The rows shown, in order, by name.
const rows = (s) => s.nodes.map((n) => prop(n, 'id')).filter((id) => id && id.startsWith('tree.row.'))
  .map((id) => id.slice('tree.row.'.length));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const alertShown = (s, title) => s.nodes.some((n) => n.class === 'AlertController' && prop(n, 'title') === title);
const rowsAre = (program, expected) => screenWhere(program, (s) => same(rows(s), expected),
  'rows ' + expected.join(', '), 60000, (s) => ' (shown: ' + rows(s).join(', ') + ')');

async function openTest(program, name) {
  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'workbench.menu.open');
  await screenWhere(program, (s) => alertShown(s, 'Open'), 'the open sheet');
  await act(program, { action: 'alertAction', title: name });
  await tap(program, 'TestViewControllerShowMenuButton');
  return screenWhere(program, (s) => row(s, name), 'the row of ' + name);
}

async function selectAndWait(program, names) {
  for (const name of names) await tap(program, 'tree.row.' + name);
  await screenWhere(program, (s) => deleteTitle(s) === 'Delete(' + names.length + ')', 'Delete(' + names.length + ')');
}

test('tree edits through the JSON interface', async () => {
  const program = await start(['--tree', TREE]);
  await openTest(program, 'Suite');
  await rowsAre(program, ['Suite', 'Alpha', 'Bravo', 'Charlie', 'Lights', 'Read', 'Write', 'Delta']);

  // Edit → Select → Alpha and Bravo → Group: the new group takes them (folded into it).
  await tap(program, 'TestViewControllerShowEditingToolsButton');
  await tap(program, 'TestViewControllerDeleteAndGroupButton');
  await selectAndWait(program, ['Alpha', 'Bravo']);
  await tap(program, 'TestViewControllerGroupButton');
  await rowsAre(program, ['Suite', 'New Group', 'Charlie', 'Lights', 'Read', 'Write', 'Delta']);

  // Duplicate: Charlie again at the end.
  await screenWhere(program, (s) => deleteTitle(s) === 'Delete', 'the selection cleared');
  await selectAndWait(program, ['Charlie']);
  await tap(program, 'TestViewControllerDuplicateButton');
  await rowsAre(program, ['Suite', 'New Group', 'Charlie', 'Lights', 'Read', 'Write', 'Delta', 'Charlie']);

  // Delete(1) on the group Lights: its steps go with it.  (The duplicated row stays selected:
  // Done and Select again start a new selection.)
  await tap(program, 'TestViewControllerDoneButton');
  await tap(program, 'TestViewControllerShowEditingToolsButton');
  await tap(program, 'TestViewControllerDeleteAndGroupButton');
  await screenWhere(program, (s) => deleteTitle(s) === 'Delete', 'the selection cleared');
  await selectAndWait(program, ['Lights']);
  await tap(program, 'TestViewControllerDeleteButton');
  await rowsAre(program, ['Suite', 'New Group', 'Charlie', 'Delta', 'Charlie']);

  // Done; the new group opened holds Alpha and Bravo.
  await tap(program, 'TestViewControllerDoneButton');
  await tap(program, 'tree.row.New Group');
  await rowsAre(program, ['Suite', 'New Group', 'Charlie', 'Delta', 'Charlie']);
  await tap(program, 'tree.row.New Group');
  let s = await rowsAre(program, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Charlie', 'Delta', 'Charlie']);
  for (const name of ['Alpha', 'Bravo']) assert.match(prop(row(s, name), 'detail'), /in New Group$/, name);

  // Move: not while the table is not editing; then Delta above Charlie (below Bravo, so into the
  // group); the group onto its own step is refused.
  const delta = { accessibilityIdentifier: 'tree.row.Delta' };
  let { status, reply } = await post(program, { action: 'moveRow', target: delta, to: 4 });
  assert.equal(status, 409);
  assert.equal(reply.reason, 'the table is not editing');
  await tap(program, 'TestViewControllerShowEditingToolsButton');
  await tap(program, 'TestViewControllerReorderButton');
  s = await screenWhere(program, (x) => row(x, 'Delta')?.movable, 'the rows movable');
  assert.equal(row(s, 'Suite').movable, undefined, 'the root does not move');
  ({ status, reply } = await post(program, { action: 'moveRow', target: delta, to: 4 }));
  assert.equal(status, 200, JSON.stringify(reply));
  s = await rowsAre(program, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  assert.match(prop(row(s, 'Delta'), 'detail'), /in New Group$/);
  const group = { accessibilityIdentifier: 'tree.row.New Group' };
  ({ status, reply } = await post(program, { action: 'moveRow', target: group, to: 2 }));
  assert.equal(status, 409);
  assert.equal(reply.reason, 'the row cannot move there');
  const root = { accessibilityIdentifier: 'tree.row.Suite' };
  ({ status, reply } = await post(program, { action: 'moveRow', target: root, to: 2 }));
  assert.equal(status, 409);
  assert.equal(reply.reason, 'this row cannot move');
  await tap(program, 'TestViewControllerDoneButton');

  // Menu → Duplicate: a taken name is refused with "Error"; a new one opens the copy.
  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'TestViewControllerMenuDuplicateButton');
  await screenWhere(program, (x) => alertShown(x, 'Duplicate Test'), 'the duplicate prompt');
  await act(program, { action: 'alertText', index: 0, text: 'Other' });
  await act(program, { action: 'alertAction', title: 'Duplicate' });
  s = await screenWhere(program, (x) => alertShown(x, 'Error'), 'the refusal');
  assert.ok(s.nodes.some((n) => n.class === 'AlertController' &&
    prop(n, 'message') === 'A test named "Other" already exists.'));
  await act(program, { action: 'alertAction', title: 'Dismiss' });
  await tap(program, 'TestViewControllerMenuDuplicateButton');
  await screenWhere(program, (x) => alertShown(x, 'Duplicate Test'), 'the duplicate prompt');
  await act(program, { action: 'alertText', index: 0, text: 'Suite Copy' });
  await act(program, { action: 'alertAction', title: 'Duplicate' });
  await rowsAre(program, ['Suite Copy', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);

  // Insert…: Other comes first in the copy.
  await tap(program, 'workbench.menu.insert');
  await screenWhere(program, (x) => alertShown(x, 'Insert'), 'the insert sheet');
  await act(program, { action: 'alertAction', title: 'Other' });
  await rowsAre(program, ['Suite Copy', 'Other', 'Echo', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  await tap(program, 'TestViewControllerShowMenuButton');

  // After a restart on the same data root both tests show every change.
  await stop();
  const again = await start([]);
  await openTest(again, 'Suite');
  await rowsAre(again, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  await openTest(again, 'Suite Copy');
  await rowsAre(again, ['Suite Copy', 'Other', 'Echo', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);

  // Delete All in the copy: Cancel keeps it, Delete empties it; the original stays.
  await tap(again, 'TestViewControllerShowMenuButton');
  await tap(again, 'TestViewControllerMenuDeleteButton');
  await screenWhere(again, (x) => alertShown(x, 'Delete All?'), 'the confirmation');
  await act(again, { action: 'alertAction', title: 'Cancel' });
  await rowsAre(again, ['Suite Copy', 'Other', 'Echo', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  await tap(again, 'TestViewControllerMenuDeleteButton');
  await screenWhere(again, (x) => alertShown(x, 'Delete All?'), 'the confirmation');
  await act(again, { action: 'alertAction', title: 'Delete' });
  await rowsAre(again, []);
  await tap(again, 'TestViewControllerShowMenuButton');
  await openTest(again, 'Suite');
  await rowsAre(again, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
});
