// TCF031 with two programs, started as the README says: two data roots with one link passphrase,
// the second joining the first one's home world in the same account.  Both open the peer-device
// browser from the devices button and the first links the second; then, through the first one's
// JSON interface, the sleepy lock is chosen in the settings with its setup code, TCF031 is added
// from the "Functional" category and played.  The person taps the prompts and puts the lock to
// sleep through the JSON interface; the second program's responder writes the lock, and the first
// one's console ends with "TCF031 PASS".  It runs on the real clock (about 20 s).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { argument, screenWhere, act, actOn, nodeWithIdentifier, prop, linkedPrograms, api } from './harness.mjs';

const PROGRAM = argument('program');
// The sleepy lock's setup code, "101-48-049" in resources/accessories/sleepy-lock.json, as digits.
const SETUP_CODE = '10148049';
const LOCK = 'Vetrix Sleepy Lock';
const LIMIT = 120000;

const programs = linkedPrograms(PROGRAM, 'vetrix-tcf031-');

after(async () => {
  await programs.stop();
});

const console_ = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';
const alertWith = (s, text) => s.nodes.some((n) => n.class === 'AlertController' && JSON.stringify(n).includes(text));
const hasText = (s, text) => s.nodes.some((n) => n.props.some(([k, v]) => k === 'text' && v === text));

// The disclaimer accepted and the peer-device browser open.
async function openDevices(program) {
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Devices' }, { action: 'tap' });
  await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'MultipeerBrowserViewController'), 'the browser');
}

test('TCF031 passes on the sleepy lock with a second program as the secondary controller', async () => {
  const firstRoot = programs.dataRoot();
  const first = await programs.start(firstRoot, []);
  const socket = join(firstRoot, 'Library', 'HomeData', 'world.sock');
  const second = await programs.start(programs.dataRoot(), ['--home-world', socket]);

  // Linked through the devices button.
  await openDevices(first);
  await openDevices(second);
  const deviceRows = (s) => s.nodes.filter((n) => n.class === 'MultipeerDeviceTableViewCell');
  // The person links once each program lists the other: the side that is invited labels the link
  // only on a row it has found, and the first stops advertising as soon as it is linked.
  await screenWhere(first, (s) => deviceRows(s).length > 0, 'the second program found', LIMIT);
  await screenWhere(second, (s) => deviceRows(s).length > 0, 'the first program found', LIMIT);
  await actOn(first, { accessibilityIdentifier: 'multipeerBrowser.table' }, { action: 'selectRow', section: 1, row: 0 });
  const texts = (s) => '\ntexts: ' + s.nodes.flatMap((n) => n.props.filter(([k]) => k === 'text').map(([, v]) => v)).join(' | ');
  for (const [name, p] of [['first', first], ['second', second]])
    await screenWhere(p, (x) => hasText(x, 'Connected'), '"Connected" on the ' + name, LIMIT, texts);
  await actOn(first, { text: 'Done' }, { action: 'tap' });
  await screenWhere(first, (s) => !s.nodes.some((n) => n.class === 'MultipeerBrowserViewController'), 'the browser closed');

  // The lock and its setup code in the first one's settings.
  await actOn(first, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  const tile = 'Nearby Accessory ' + LOCK;
  await screenWhere(first, (x) => nodeWithIdentifier(x, tile), 'the lock among the nearby accessories', LIMIT);
  await actOn(first, { accessibilityIdentifier: tile }, { action: 'tap' });
  await screenWhere(first, (x) => prop(nodeWithIdentifier(x, 'cell.AccessoryName.textField'), 'text') === LOCK, 'the name');
  await actOn(first, { accessibilityIdentifier: 'cell.SetupCode.textField' }, { action: 'fill', text: SETUP_CODE });
  await actOn(first, { text: 'Done' }, { action: 'tap' });
  await screenWhere(first, (x) => !x.nodes.some((n) => n.class === 'DMTestSettingsTableViewController'), 'the settings closed');

  // TCF031 from the "Functional" category, then play.
  await actOn(first, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(first, (x) => nodeWithIdentifier(x, 'Test Category Functional'), 'the categories');
  await actOn(first, { accessibilityIdentifier: 'Test Category Functional' }, { action: 'tap' });
  await screenWhere(first, (x) => nodeWithIdentifier(x, 'Add Test TCF031'), 'the row of TCF031');
  await actOn(first, { accessibilityIdentifier: 'Add Test TCF031' }, { action: 'tap' });
  await screenWhere(first, (x) => nodeWithIdentifier(x, 'Test Step TCF031'), 'the step of TCF031');
  await actOn(first, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
  await actOn(first, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });

  // The person: the reminder, then the lock put to sleep before the OK.
  await screenWhere(first, (x) => alertWith(x, 'Reminder'), 'the reminder', LIMIT);
  await act(first, { action: 'alertAction', title: 'OK' });
  await screenWhere(first, (x) => alertWith(x, 'low power/sleep state'), 'the sleep prompt', LIMIT);
  const slept = await api(first, '/api/accessories/act', { accessory: LOCK, action: 'sleep' });
  assert.equal(slept.status, 200, JSON.stringify(slept.body));
  await act(first, { action: 'alertAction', title: 'OK' });

  const s = await screenWhere(first, (x) => /TCF031 (PASS|FAIL|ERROR)/.test(console_(x)), 'the verdict', LIMIT);
  assert.ok(console_(s).includes('TCF031 PASS'), console_(s));
  assert.ok(console_(s).includes('Sending message to secondary controller'), console_(s));
  assert.ok(!console_(s).includes(SETUP_CODE), 'the console never shows the setup code');
});
