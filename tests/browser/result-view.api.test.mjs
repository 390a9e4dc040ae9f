// The latest result of a step through the JSON interface, against the editor workbench with the
// same fixture and along the same path as result-view.test.mjs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, screen, screenWhere, actOn, act, nodeWithIdentifier, prop } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-results-api-'));

after(async () => {
  if (running && running.child.exitCode === null) {
    running.child.kill('SIGTERM');
    await exitWithin(running.child, 10000).catch(() => running.child.kill('SIGKILL'));
  }
  rmSync(dataRoot, { recursive: true, force: true });
});

const tap = (program, id) => actOn(program, { accessibilityIdentifier: id }, { action: 'tap' });
const alerts = (s) => s.nodes.filter((n) => n.class === 'AlertController');
const alertWith = (s, text) => alerts(s).find((n) => JSON.stringify(n).includes(text));
const menuField = (s) => prop(nodeWithIdentifier(s, 'TestViewControllerTestNameField'), 'text');

test('a run opened from Results… and the latest result of its steps, through the JSON interface', async () => {
  running = await startProgram(WORKBENCH, ['--port', '0', '--tree', TREE], { VETRIX_DATA_ROOT: dataRoot });
  const program = running;

  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'workbench.menu.results');
  let s = await screenWhere(program, (x) => alertWith(x, 'Porch Run'), 'the runs sheet');
  assert.equal(alertWith(s, 'Draft'), undefined, 'a draft is no run');
  await act(program, { action: 'alertAction', title: 'Porch Run' });
  s = await screenWhere(program, (x) => nodeWithIdentifier(x, 'tree.row.Switch On') && menuField(x) === 'Porch Run',
    'the run with its menu');
  assert.equal(alerts(s).length, 0);
  await tap(program, 'TestViewControllerShowMenuButton');

  await tap(program, 'tree.result.Switch On');
  s = await screenWhere(program, (x) => alertWith(x, 'Result for Switch On'), 'the result of Switch On');
  const shown = JSON.stringify(alertWith(s, 'Result for Switch On'));
  assert.ok(shown.includes(JSON.stringify('Actual: off\nExpected: on\nError Description: the light stayed off').slice(1, -1)),
    shown);
  await act(program, { action: 'alertAction', title: 'Dismiss' });
  await screenWhere(program, (x) => alerts(x).length === 0, 'the result dismissed');

  await tap(program, 'tree.result.Read Level');
  s = await screenWhere(program, (x) => alertWith(x, 'Result for Read Level'), 'the result of Read Level');
  const only = JSON.stringify(alertWith(s, 'Result for Read Level'));
  assert.ok(only.includes('\\nExpected: 50'), only);
  assert.ok(!only.includes('Actual') && !only.includes('Error Description'), only);
  await act(program, { action: 'alertAction', title: 'Dismiss' });
  await screenWhere(program, (x) => alerts(x).length === 0, 'the result dismissed');
  assert.equal((await screen(program)).nodes.filter((n) => n.class === 'AlertController').length, 0);
});
