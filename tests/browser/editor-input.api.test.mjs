// The step editor's pickers, media and custom names through the JSON interface, against the
// editor workbench with the fixture catalogue: a "Set Lamp Mode" step (an enumerated mode, a
// picked expected value, a photo); the mode and the expected value picked, "Run If" picked and
// Done; "Select Media..." → "Photo Library" → a picture → "Update Media..."; a long press on the
// mode's label → Rename "Gateway"; Save; after a restart the editor shows them all.  "Use Camera"
// shows "Error"; the library's video shows "Wrong Content Type".
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, screenWhere, actOn, act, nodeWithIdentifier, prop, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const CATALOGUE = argument('catalogue');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-editor-input-api-'));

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
const editorOpen = (s) => s.nodes.some((n) => n.class === 'TestDetailsTableViewController');
const inputPicker = (s) => s.nodes.find((n) => n.kind === 'PickerView' && prop(n, 'inputView') === 'yes');
const textOf = (s, id) => prop(nodeWithIdentifier(s, id), 'text');
const addButtonOf = (display) => ({ accessibilityIdentifier: 'api.cell.add.button', within: { accessibilityIdentifier: 'API ' + display } });
const MODE = 'parameter.mode.textField';
const EXPECTED = 'verification.textField';
const RUN_IF = 'setting.RunIf.textField';
const PHOTO = 'parameter.photo.button';

async function openEditor(program) {
  await tap(program, 'tree.row.Set Lamp Mode');
  return screenWhere(program, (s) => editorOpen(s) && has(MODE)(s), 'the editor');
}

// Focuses the field, picks `title` in the picker shown in place of its keyboard.
async function pick(program, field, title) {
  await actOn(program, { accessibilityIdentifier: field }, { action: 'focus' });
  const s = await screenWhere(program, (x) => inputPicker(x), 'the picker of ' + field);
  const picker = inputPicker(s);
  const row = picker.choices[0].indexOf(title);
  assert.ok(row >= 0, `${title} among ${JSON.stringify(picker.choices)}`);
  await actOn(program, { accessibilityIdentifier: field + '.picker' }, { action: 'pick', row, component: 0 });
  return screenWhere(program, (x) => textOf(x, field) === title, `${title} shown`);
}

async function choosePhoto(program, action) {
  await tap(program, PHOTO);
  await screenWhere(program, (s) => alertNamed(s, 'Choose Media'), 'the media sheet');
  await act(program, { action: 'alertAction', title: action });
}

test('pickers, media and custom names through the JSON interface', async () => {
  const program = await start();
  await tap(program, 'TestViewControllerShowToolboxButton');
  await screenWhere(program, has('Technology Lighting'), 'the technologies');
  await tap(program, 'Technology Lighting');
  await screenWhere(program, has('API Category Lamps'), 'the categories');
  await tap(program, 'API Category Lamps');
  await screenWhere(program, has('API Set Lamp Mode'), 'the APIs');
  await actOn(program, addButtonOf('Set Lamp Mode'), { action: 'tap' });
  await screenWhere(program, (x) => alertNamed(x, 'New Test'), 'the prompt');
  await act(program, { action: 'alertText', index: 0, text: 'Scenes' });
  await act(program, { action: 'alertAction', title: 'Create' });
  await screenWhere(program, has('tree.row.Set Lamp Mode'), 'the step');
  await tap(program, 'TestViewControllerShowToolboxButton');

  let s = await openEditor(program);
  s = await pick(program, MODE, 'Cool');
  s = await pick(program, EXPECTED, 'Warm');
  s = await pick(program, RUN_IF, 'Previous Failed or Skipped');
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (x) => !inputPicker(x), 'the picker closed');

  // No camera: "Error"; the library's video: "Wrong Content Type"; a picture: stored.
  await choosePhoto(program, 'Use Camera');
  s = await screenWhere(program, (x) => alertNamed(x, 'Error'), 'the camera error');
  assert.ok(JSON.stringify(alertNamed(s, 'Error')).includes('Media source is not available.'));
  await act(program, { action: 'alertAction', title: 'OK' });
  await choosePhoto(program, 'Photo Library');
  s = await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'ImagePickerController'), 'the library');
  const library = s.nodes.find((n) => n.class === 'ImagePickerController').props.filter(([k]) => k === 'item').map(([, v]) => v);
  const video = library.findIndex((item) => item.split('|')[1] === 'movie');
  assert.ok(video >= 0 && library.length > 2, JSON.stringify(library));
  await act(program, { action: 'pickMedia', index: video });
  s = await screenWhere(program, (x) => alertNamed(x, 'Wrong Content Type'), 'the content type alert');
  await act(program, { action: 'alertAction', title: 'OK' });
  await choosePhoto(program, 'Photo Library');
  await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'ImagePickerController'), 'the library');
  await act(program, { action: 'pickMedia', index: 0 });
  await screenWhere(program, (x) => JSON.stringify(nodeWithIdentifier(x, PHOTO) || {}).includes('Update Media...'),
    'the photo stored');

  // A long press on the mode's label: the menu, Rename "Gateway".
  s = await screenWhere(program, has(MODE), 'the editor');
  const label = s.nodes.find((n) => n.kind === 'Label' && prop(n, 'text') === 'Mode' &&
    n.gestures.some((g) => g.kind === 'LongPressGestureRecognizer'));
  assert.ok(label, 'the mode label takes a long press');
  await actOn(program, { accessibilityIdentifier: 'parameter.mode.label' }, { action: 'gesture', kind: 'LongPressGestureRecognizer' });
  await screenWhere(program, (x) => alertNamed(x, 'No Custom Name'), 'the menu');
  await act(program, { action: 'alertAction', title: 'Rename' });
  await screenWhere(program, (x) => alertNamed(x, 'Rename field'), 'the rename prompt');
  await act(program, { action: 'alertText', index: 0, text: 'Gateway' });
  await act(program, { action: 'alertAction', title: 'Rename' });
  await screenWhere(program, (x) => !alertNamed(x, 'Rename field'), 'the prompt closed');
  await actOn(program, { text: 'Save' }, { action: 'tap' });
  await screenWhere(program, (x) => !editorOpen(x), 'the editor closed');

  // After a restart on the same data root the editor shows them all.
  await stop();
  const again = await start();
  await tap(again, 'TestViewControllerShowMenuButton');
  await tap(again, 'workbench.menu.open');
  await screenWhere(again, (x) => alertNamed(x, 'Open Test') || x.nodes.some((n) => n.class === 'AlertController'), 'the open sheet');
  await act(again, { action: 'alertAction', title: 'Scenes' });
  await screenWhere(again, has('tree.row.Set Lamp Mode'), 'the test again');
  s = await openEditor(again);
  assert.equal(textOf(s, MODE), 'Cool');
  assert.equal(textOf(s, EXPECTED), 'Warm');
  assert.equal(textOf(s, RUN_IF), 'Previous Failed or Skipped');
  assert.ok(JSON.stringify(nodeWithIdentifier(s, PHOTO)).includes('Update Media...'));
  const named = s.nodes.find((n) => n.kind === 'Label' && prop(n, 'text') === 'Mode');
  assert.ok(named && prop(named, 'textColor'), 'the label');
  assert.notEqual(prop(named, 'textColor'), prop(s.nodes.find((n) => n.kind === 'Label' && prop(n, 'text') === 'Speed'), 'textColor'),
    'the named field is coloured');
});
