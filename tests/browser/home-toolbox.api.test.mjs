// The home toolbox through the JSON interface, along the path of home-toolbox.test.mjs: Menu →
// Homes → "ZOV Test Home" → "Vetrix Lightbulb" → its light service shows the values; brightness
// set to 42 by the person at the lamp shows "42%"; a pull refreshes; Brightness's add button puts
// "Test Brightness" in the tree; after a restart on the same data root the step and its
// configuration record are there.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, screenWhere, actOn, act, nodeWithIdentifier, prop, stopCleanly } from './harness.mjs';
import { storedCharacteristicSteps } from './stepstore.mjs';

const WORKBENCH = argument('workbench');

let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-home-toolbox-api-'));

const stop = () => stopCleanly(running);

after(async () => {
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start() {
  running = await startProgram(WORKBENCH, ['--port', '0', '--home'], { VETRIX_DATA_ROOT: dataRoot });
  return running;
}

const tap = (program, target) =>
  actOn(program, typeof target === 'string' ? { accessibilityIdentifier: target } : target, { action: 'tap' });
const has = (id) => (s) => nodeWithIdentifier(s, id) !== undefined;
// The value a characteristic's row shows.
const valueIn = (s, name) => {
  const byId = new Map(s.nodes.map((n) => [n.id, n]));
  const walk = (n) => {
    if (!n) return undefined;
    if (prop(n, 'id') === 'characteristic.value') return prop(n, 'text');
    for (const c of n.children || []) {
      const found = walk(byId.get(typeof c === 'string' ? c : c.id));
      if (found !== undefined) return found;
    }
    return undefined;
  };
  return walk(nodeWithIdentifier(s, 'Characteristic ' + name));
};
const treeRows = (s) => s.nodes.filter((n) => (prop(n, 'id') || '').startsWith('tree.row.'))
  .map((n) => prop(n, 'id').slice('tree.row.'.length));

test('the home toolbox through the JSON interface', async () => {
  const program = await start();
  await tap(program, 'TestViewControllerShowMenuButton');
  await tap(program, 'TestViewControllerMenuHomesButton');
  await screenWhere(program, has('Home ZOV Test Home'), 'the homes');
  await tap(program, 'Home ZOV Test Home');
  await screenWhere(program, has('Accessory Vetrix Lightbulb'), 'the accessories');
  await tap(program, 'Accessory Vetrix Lightbulb');
  await screenWhere(program, has('Service Light'), 'the services');
  await tap(program, 'Service Light');
  await screenWhere(program, (s) => /%$/.test(valueIn(s, 'Brightness') || ''), 'the brightness read',
    60000, (s) => String(valueIn(s, 'Brightness')));

  const changed = await fetch(program.origin + '/api/accessories/act', {
    method: 'POST', headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ accessory: 'Vetrix Lightbulb', action: 'changeValue', characteristic: 'Brightness', value: 42 }),
  });
  assert.equal(changed.status, 200);
  await screenWhere(program, (s) => valueIn(s, 'Brightness') === '42%', '"42%"', 60000,
    (s) => String(valueIn(s, 'Brightness')));

  await actOn(program, { accessibilityIdentifier: 'home.detail.refresh' }, { action: 'pullToRefresh' });
  await screenWhere(program, (s) => prop(nodeWithIdentifier(s, 'home.detail.refresh'), 'refreshing') === 'no' &&
    valueIn(s, 'Brightness') === '42%', 'the refreshed rows');

  await tap(program, { accessibilityIdentifier: 'characteristic.add.button', within: { accessibilityIdentifier: 'Characteristic Brightness' } });
  for (let i = 0; i < 3; ++i) await act(program, { action: 'back' });
  await screenWhere(program, has('Home ZOV Test Home'), 'the homes again');
  await tap(program, 'homes.done');
  await screenWhere(program, (s) => treeRows(s).includes('Test Brightness'), 'the step in the tree');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTestNameField' }, { action: 'fill', text: 'Lamp Checks' });
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTestNameField' }, { action: 'return' });

  await stop();
  const again = await start();
  await tap(again, 'TestViewControllerShowMenuButton');
  await tap(again, 'workbench.menu.open');
  await screenWhere(again, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the open sheet');
  await act(again, { action: 'alertAction', title: 'Lamp Checks' });
  await screenWhere(again, (s) => treeRows(s).includes('Test Brightness'), 'the step after the restart');
  assert.deepEqual(storedCharacteristicSteps(dataRoot), [
    { name: 'Test Brightness', characteristic: 'Brightness', service: 'Light', accessory: 'Vetrix Lightbulb',
      home: 'ZOV Test Home' }]);
});
