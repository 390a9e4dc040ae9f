// TCNFC019 end to end through the JSON interface, against the program as the README starts it:
// the lightbulb chosen in the settings, TCNFC019 added from the toolbox's "NFC" category, play.
// The person resets the lightbulb on the accessories interface at the reset prompt, holds the
// phone to its tag when the scanning screen shows and answers Yes to the decoded payload; the run
// ends "TCNFC019 PASS" and no file but the credential store holds the setup code.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, stopStarted, screenWhere as waitForScreen, act, actOn, nodeWithIdentifier,
  prop } from './harness.mjs';

const PROGRAM = argument('program');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const BULB = 'Vetrix Lightbulb';

const started = [];
after(async () => {
  await stopStarted(started);
});

function filesHolding(root, text) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) { if (entry.name !== 'Credentials') walk(path); continue; }
      if (!entry.isFile()) continue;
      if (readFileSync(path).includes(text)) found.push(path);
    }
  };
  walk(root);
  return found;
}

const console_ = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';
function screenWhere(program, found, what, ms = 120000) {
  return waitForScreen(program, found, what, ms, (s) => '\nconsole:' + console_(s) + '\nshown: ' +
    s.nodes.filter((n) => n.kind === 'screen').map((n) => n.class).join(', '));
}
const alertWith = (s, words) => s.nodes.some((n) => n.class === 'AlertController' && JSON.stringify(n).includes(words));

// The person's hands on the accessories interface.
async function hands(program, action) {
  const res = await fetch(program.origin + '/api/accessories/act', { method: 'POST',
    body: JSON.stringify({ accessory: BULB, action }),
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' } });
  assert.equal(res.status, 200, action + ': ' + await res.text());
}

test('TCNFC019 passes with the tag held and Yes answered', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-nfc-api-'));
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
  started.push({ program, root });

  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  const tile = 'Nearby Accessory ' + BULB;
  await screenWhere(program, (x) => nodeWithIdentifier(x, tile), 'the lightbulb among the nearby accessories');
  await actOn(program, { accessibilityIdentifier: tile }, { action: 'tap' });
  await screenWhere(program, (x) => prop(nodeWithIdentifier(x, 'cell.AccessoryName.textField'), 'text') === BULB, 'the name');
  await actOn(program, { accessibilityIdentifier: 'cell.SetupCode.textField' }, { action: 'fill', text: SETUP_CODE });
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (x) => !x.nodes.some((n) => n.class === 'DMTestSettingsTableViewController'), 'the settings closed');

  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Category NFC'), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category NFC' }, { action: 'tap' });
  await screenWhere(program, (x) => nodeWithIdentifier(x, 'Add Test TCNFC019'), 'the row of TCNFC019');
  await actOn(program, { accessibilityIdentifier: 'Add Test TCNFC019' }, { action: 'tap' });
  await screenWhere(program, (x) => nodeWithIdentifier(x, 'Test Step TCNFC019'), 'the step');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });

  await screenWhere(program, (x) => alertWith(x, 'performing a factory reset'), 'the reset prompt');
  await hands(program, 'factoryReset');
  await act(program, { action: 'alertAction', title: 'OK' });
  // The scanning screen polls for 15 s: the tag is held to the phone as soon as it shows.
  await screenWhere(program, (x) => x.nodes.some((n) => n.class === 'DMNFCScanningViewController'), 'the scanning screen');
  await hands(program, 'nfcTap');
  const verify = await screenWhere(program, (x) => alertWith(x, 'Result Verification'), 'the decoded payload');
  assert.ok(!console_(verify).includes('101-48-001') && !console_(verify).includes(SETUP_CODE));
  await act(program, { action: 'alertAction', title: 'Yes' });
  const s = await screenWhere(program, (x) => console_(x).includes('TCNFC019 PASS'), 'the verdict', 240000);
  assert.ok(!console_(s).includes(SETUP_CODE) && !console_(s).includes('101-48-001'), 'the console never shows the code');
  assert.deepEqual(filesHolding(root, SETUP_CODE), []);
  assert.deepEqual(filesHolding(root, '101-48-001'), []);
});
