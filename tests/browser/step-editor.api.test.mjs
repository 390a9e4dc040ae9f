// The step editor through the JSON interface, as a script drives the program the README starts:
// accept the disclaimer, plus, TCH001, tap its row; "Number of Iterations" stepped up to 2, Save;
// the row opened again shows 2; up to 3, Cancel asks "Discard changes?", Discard keeps 2.  After a
// clean stop the test database holds 2, and a restart on the same data root works on it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopStarted, exitWithin, screenWhere, act, actOn, nodeWithIdentifier, prop }
  from './harness.mjs';
import { storedStepIterations } from './stepstore.mjs';

const PROGRAM = argument('program');
const started = [];

after(async () => {
  await stopStarted(started);
});

const COUNT = 'setting.NumberOfIterations.textField';
const STEPPER = 'setting.NumberOfIterations.stepper';
const editorShown = (s) => s.nodes.some((n) => n.class === 'DMTestDetailsViewController');
const shownCount = (s) => prop(nodeWithIdentifier(s, COUNT), 'text');
const alertShown = (s, text) => s.nodes.some((n) => n.class === 'AlertController' && JSON.stringify(n).includes(text));

async function open(root) {
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
  started.push({ program, root });
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => alertShown(s, 'App Start Disclaimer'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Category Protocol'), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category Protocol' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Add Test TCH001'), 'the row of TCH001');
  await actOn(program, { accessibilityIdentifier: 'Add Test TCH001' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Step TCH001'), 'the step of TCH001');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
  return program;
}

// The step's editor from its row; answers the count it shows.
async function openEditor(program) {
  await actOn(program, { accessibilityIdentifier: 'Test Step TCH001' }, { action: 'tap' });
  const s = await screenWhere(program, (x) => editorShown(x) && shownCount(x) !== undefined, 'the step editor');
  return shownCount(s);
}

async function stepUp(program, to) {
  await actOn(program, { accessibilityIdentifier: STEPPER }, { action: 'step', direction: 'up' });
  await screenWhere(program, (s) => shownCount(s) === String(to), 'the count ' + to);
}

async function closed(program) {
  await screenWhere(program, (s) => !editorShown(s), 'the editor closed');
}

async function stop(program) {
  program.child.kill('SIGTERM');
  assert.equal(await exitWithin(program.child, 10000), 0);
}

test('the number of iterations is stepped, saved, kept through Discard and a restart', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-step-editor-api-'));
  const program = await open(root);
  assert.equal(await openEditor(program), '1');
  await stepUp(program, 2);
  await actOn(program, { text: 'Save' }, { action: 'tap' });
  await closed(program);

  assert.equal(await openEditor(program), '2', 'saved');
  await stepUp(program, 3);
  await actOn(program, { text: 'Cancel' }, { action: 'tap' });
  await screenWhere(program, (s) => alertShown(s, 'You have unsaved changes, are you sure you want to discard?'),
    'the question');
  await act(program, { action: 'alertAction', title: 'Discard Changes' });
  await closed(program);
  assert.equal(await openEditor(program), '2', 'the discarded 3 is gone');
  await actOn(program, { text: 'Cancel' }, { action: 'tap' });
  await closed(program);
  await stop(program);
  assert.deepEqual(storedStepIterations(root), [2]);

  const again = await open(root);
  assert.equal(await openEditor(again), '1', 'a new test starts from the catalogue');
  await actOn(again, { text: 'Cancel' }, { action: 'tap' });
  await closed(again);
  await stop(again);
  assert.deepEqual(storedStepIterations(root).sort(), [1, 2], 'the first test keeps its 2');
});
