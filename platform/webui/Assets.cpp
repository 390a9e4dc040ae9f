/*
 * Keeps the web client inside the program: two HTML pages, one style sheet and two scripts as
 * string constants, which assetFor looks up by request path. The phone page takes the window's
 * nodes from an event stream, draws them as elements and posts the user's actions back. The
 * accessories page follows the simulated devices by long poll, asks for the controller's state
 * every two seconds and posts what the tester does. Both pages load the same style sheet, so class
 * names set in the scripts and selectors in the sheet must change together. The text is constant
 * and is not altered at run time.
 */
#include "platform/webui/Assets.h"

namespace platform::webui {

namespace {

// The page: no inline script or style (the policy forbids them), texts set with textContent only.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vetrix</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<nav class="top"><a href="/accessories">Simulated accessories</a></nav>
<div id="status" class="status">connecting</div>
<div id="phone" class="phone"></div>
</body>
</html>
)HTML";

// Serves both pages. The .own, .kids and .tail selectors rest on the three children that build()
// in the phone script gives an element, and the k- classes on the node's kind. place() writes
// positions as inline styles, which outrank a sheet, so rows in tables and views in overlays need
// !important to flow one below another. The phone is 390 by 844 inside a 10 px border, hence 410
// by 864 outside. A switch is 51 wide with a 27 px knob: off it sits at 2, on at 22, and 22 + 27 =
// 49 leaves the same 2 px at the right.
constexpr std::string_view kStyle = R"CSS(
html, body { margin: 0; background: #e5e5ea; font: 15px -apple-system, "Helvetica Neue", Arial, sans-serif; }
.status { text-align: center; color: #6b6b70; font-size: 12px; padding: 6px; }
.status.down { color: #c0392b; }
.phone { position: relative; width: 390px; height: 844px; margin: 0 auto 24px; background: #fff; border-radius: 36px;
  border: 10px solid #1c1c1e; overflow: clip; box-shadow: 0 8px 24px rgba(0,0,0,.2); }
.n { position: relative; box-sizing: border-box; }
.n.abs { position: absolute; }
.n.clip { overflow: hidden; }
.k-ImageView.abs > .own { height: 100%; }
.k-CameraReaderView > .own { display: flex; flex-direction: column; align-items: center; justify-content: center;
  gap: 12px; height: 100%; }
.k-CameraReaderView > .own > .camera { color: #e5e5ea; font-size: 15px; }
.k-CameraReaderView > .own > button { background: #fff; color: #007aff; font-size: 16px; padding: 8px 16px;
  border-radius: 10px; }
.k-CameraView > .own { display: flex; flex-direction: column; justify-content: center; gap: 4px; height: 100%;
  box-sizing: border-box; padding: 10px 12px; background: #2c3e50; color: #f2f2f7; font-size: 13px; }
.k-CameraView > .own.night { background: #3a3a3c; color: #c7c7cc; }
.k-CameraView > .own > .live { align-self: flex-start; font-size: 11px; font-weight: 600; border-radius: 4px;
  padding: 1px 6px; background: #ff3b30; color: #fff; }
.k-CameraView > .own > .live.still { background: #8e8e93; }
.accessory .picture { margin: 0 0 8px; padding: 8px 10px; border-radius: 8px; background: #2c3e50; color: #f2f2f7;
  font-size: 13px; }
.accessory .picture::before { content: "Camera picture: "; color: #aeaeb2; }
.k-ImageView.abs > .own > img { width: 100%; height: 100%; object-fit: contain; display: block; }
.k-PickerView > .own { display: flex; gap: 8px; padding: 8px 16px; }
.k-PickerView select.picker { flex: 1; font-size: 17px; padding: 8px; border-radius: 8px; border: 1px solid #c7c7cc;
  background: #fff; }
.layers { position: absolute; left: 0; top: 0; overflow: visible; pointer-events: none; }
.screen { position: absolute; inset: 0; }
.screen.overlay { background: rgba(0,0,0,.35); display: flex; flex-direction: column; align-items: center;
  justify-content: center; z-index: 10; }
.screen-ActivityViewController.overlay { justify-content: flex-end; padding-bottom: 24px; }
.screen-ActivityViewController > .own { box-sizing: border-box; width: 340px; background: #f2f2f7; border-radius: 14px;
  padding: 14px; display: flex; flex-direction: column; gap: 10px; }
.screen-ActivityViewController > .own .acts { display: grid; grid-template-columns: repeat(3, 1fr); gap: 6px; }
.screen-ActivityViewController > .own .act { background: #fff; border-radius: 10px; padding: 10px 4px; font-size: 13px; }
.screen-ActivityViewController > .kids { display: none; }
.screen.overlay > .kids { position: relative; width: 290px; }
.screen.overlay > .kids > .n { position: relative !important; left: auto !important; top: auto !important;
  width: auto !important; height: auto !important; background: #f2f2f7; border-radius: 14px; padding: 14px;
  display: flex; flex-direction: column; gap: 8px; }
.screen.overlay > .kids > .n > .kids > .n { position: relative !important; left: auto !important; top: auto !important;
  width: auto !important; height: auto !important; }
.screen.sheet > .kids { position: absolute; left: 0; right: 0; bottom: 0; width: auto; }
.k-Label > .own { white-space: pre-wrap; overflow-wrap: anywhere; }
.k-Label.abs > .own { height: 100%; display: flex; align-items: center; overflow: hidden; }
.k-Label.abs > .own > .text { flex: 1; min-width: 0; }
.k-Label.abs.one > .own > .text { white-space: pre; overflow: hidden; text-overflow: ellipsis; }
.k-Label.abs.some > .own > .text { display: -webkit-box; -webkit-box-orient: vertical; overflow: hidden; }
.k-Button.abs > .own { height: 100%; }
.k-Button > .own > button.image { padding: 0; }
.glyph { display: inline-block; width: 100%; height: 100%; box-sizing: border-box; vertical-align: middle;
  -webkit-mask-repeat: no-repeat; -webkit-mask-position: center; -webkit-mask-size: contain;
  -webkit-mask-origin: content-box; -webkit-mask-clip: content-box; }
.clip { overflow: hidden; }
.k-ImageView.abs > .own { height: 100%; }
.k-ImageView.abs > .own > img { width: 100%; height: 100%; object-fit: contain; display: block; }
.k-TextField.abs > .own, .k-Switch.abs > .own { height: 100%; display: flex; align-items: center; }
.k-Button > .own > button, .baritem, .seg, .act { font: inherit; color: #007aff; background: none; border: 0;
  padding: 4px 8px; cursor: pointer; }
button:disabled, .k-Button > .own > button:disabled { color: #b0b0b5; cursor: default; }
.baritem > img { height: 22px; vertical-align: middle; }
.baritem.clear { color: transparent; }
.baritem.clear > img { visibility: hidden; }
.k-Button > .own > button { width: 100%; height: 100%; }
.k-Button > .own > button > img { max-width: 100%; max-height: 100%; vertical-align: middle; }
.k-SearchBar > .own { display: flex; align-items: center; gap: 4px; }
.k-TextField > .own > input, .k-SearchBar > .own > input { box-sizing: border-box; width: 100%; font: inherit;
  padding: 6px 8px; border: 1px solid #c7c7cc; border-radius: 8px; }
.k-TextView > .own > textarea { box-sizing: border-box; width: 100%; min-height: 80px; font: inherit; }
.k-TextView > .own { height: 100%; }
.console { box-sizing: border-box; margin: 0; height: 100%; min-height: 60px; font: 12px ui-monospace, Menlo, monospace;
  white-space: pre-wrap; overflow-wrap: anywhere; overflow: auto; background: #1c1c1e; color: #e5e5ea; padding: 8px; }
input[role=switch] { appearance: none; width: 51px; height: 31px; border-radius: 16px; background: #e9e9ea;
  position: relative; cursor: pointer; margin: 0; transition: background .15s; }
input[role=switch]::after { content: ""; position: absolute; top: 2px; left: 2px; width: 27px; height: 27px;
  border-radius: 50%; background: #fff; box-shadow: 0 1px 3px rgba(0,0,0,.3); transition: left .15s; }
input[role=switch]:checked { background: #34c759; }
input[role=switch]:checked::after { left: 22px; }
input[role=switch]:disabled { opacity: .5; }
.k-NavigationBar { background: #f9f9f9; border-bottom: 1px solid #d1d1d6; min-height: 44px; }
.k-NavigationBar > .own { display: flex; align-items: center; min-height: 44px; padding: 0 4px; }
.k-NavigationBar .title { flex: 1; text-align: center; font-weight: 600; }
.k-Toolbar > .own { display: flex; justify-content: space-around; border-top: 1px solid #d1d1d6; }
.k-Toolbar.accessory { z-index: 30; background: #f9f9f9; border: 1px solid #d1d1d6; border-radius: 8px;
  box-shadow: 0 2px 6px rgba(0,0,0,.15); }
.k-Toolbar.accessory > .own { border-top: 0; justify-content: space-between; align-items: center; height: 100%; }
.k-TableView { background: #f2f2f7; overflow: auto; }
.k-PickerView.inputview { z-index: 31; background: #d1d4d9; border-radius: 8px; box-shadow: 0 2px 6px rgba(0,0,0,.15); }
.screen-ImagePickerController > .own { background: #fff; padding: 12px; }
.screen-ImagePickerController .library { display: grid; grid-template-columns: repeat(3, 1fr); gap: 6px; margin: 8px 0; }
.screen-ImagePickerController .tile { height: 72px; border: 0; border-radius: 6px; color: #fff; font-weight: 600;
  text-shadow: 0 1px 2px rgba(0,0,0,.6); }
.k-TableView > .kids > .n, .k-TableSection > .kids > .n { position: relative !important; left: auto !important;
  top: auto !important; width: auto !important; }
.k-TableSection > .own .header, .k-TableSection > .own .footer { color: #6d6d72; font-size: 13px; padding: 14px 16px 6px;
  text-transform: uppercase; }
.k-TableSection > .tail .footer { color: #6d6d72; font-size: 13px; padding: 6px 16px 12px; }
.cell { background: #fff; border-bottom: 1px solid #e5e5ea; cursor: pointer; }
.cell > .own { display: flex; align-items: center; gap: 8px; padding: 11px 16px; min-height: 22px; }
.cell.selected { background: #d1d1d6; }
.cell .text { flex: 1; }
.cell .detail { color: #8e8e93; }
.cell .del { color: #ff3b30; background: none; border: 0; font: inherit; cursor: pointer; }
.cell .moves { display: flex; flex-direction: column; gap: 2px; }
.cell .move { font: inherit; font-size: 11px; line-height: 1; color: #007aff; background: #f2f2f7;
  border: 1px solid #c7c7cc; border-radius: 4px; padding: 2px 6px; cursor: pointer; }
.cell .move:disabled { color: #c7c7cc; cursor: default; }
.rowactions { position: absolute; top: 0; right: 0; bottom: 0; display: flex; z-index: 5; }
.rowactions button { border: 0; color: #fff; background: #ff3b30; font: inherit; padding: 0 16px; cursor: pointer; }
.segs { display: flex; border: 1px solid #007aff; border-radius: 8px; overflow: hidden; }
.seg { flex: 1; }
.seg.on { background: #007aff; color: #fff; }
.stepper { display: inline-flex; gap: 6px; align-items: center; }
.unknown > .own { border: 1px dashed #8e8e93; border-radius: 6px; padding: 4px; font-size: 11px; color: #3a3a3c; }
.unknown > .own .cls { font-weight: 600; }
.props { margin: 0; }
.acts { display: flex; flex-direction: column; gap: 4px; }
.screen-ActivityViewController .items { font-size: 14px; color: #1c1c1e; white-space: pre-wrap; background: #fff;
  border-radius: 10px; padding: 10px; }
nav.top { text-align: center; font-size: 13px; padding-top: 8px; }
nav.top a { color: #007aff; text-decoration: none; margin: 0 8px; }
.sim { max-width: 980px; margin: 0 auto 24px; padding: 0 12px; }
.sim h1 { font-size: 22px; margin: 8px 0 12px; }
.sim .radio { margin: 0 0 12px; font-size: 15px; display: flex; gap: 8px; align-items: center; }
.sim .radio select { font: inherit; font-size: 14px; }
.accessory { background: #fff; border-radius: 12px; padding: 12px 14px; margin-bottom: 12px;
  box-shadow: 0 1px 3px rgba(0,0,0,.12); }
.accessory h2 { font-size: 17px; margin: 0 0 2px; }
.accessory .ident { color: #8e8e93; font-size: 12px; }
.accessory .badges { display: flex; gap: 6px; flex-wrap: wrap; margin: 8px 0; }
.badge { font-size: 12px; border-radius: 10px; padding: 2px 8px; background: #e5e5ea; color: #3a3a3c; }
.badge.good { background: #d8f5df; color: #1e7b34; }
.badge.bad { background: #fde2e0; color: #b3261e; }
.accessory ul.observed { list-style: none; margin: 0 0 8px; padding: 0; font-size: 14px; color: #1c1c1e; }
.accessory ul.observed li::before { content: "You see: "; color: #8e8e93; }
.accessory .hands { display: flex; gap: 6px; flex-wrap: wrap; margin-bottom: 8px; }
.accessory .hands button, .accessory td button { font: inherit; font-size: 13px; color: #007aff; background: #f2f2f7;
  border: 1px solid #d1d1d6; border-radius: 8px; padding: 4px 10px; cursor: pointer; }
.accessory .hands button.danger { color: #ff3b30; }
.accessory .hands .spare { font-size: 13px; color: #6d6d72; align-self: center; }
.accessory .hands button:disabled { color: #8e8e93; }
.accessory .firmware { display: flex; gap: 6px; align-items: center; flex-wrap: wrap; margin-bottom: 8px; font-size: 13px; }
.accessory .firmware input { font: inherit; width: 90px; padding: 2px 6px; border: 1px solid #c7c7cc; border-radius: 6px; }
.accessory .firmware select { font: inherit; }
.accessory .firmware button { font: inherit; color: #007aff; background: #f2f2f7; border: 1px solid #c7c7cc;
  border-radius: 6px; padding: 3px 8px; cursor: pointer; }
.accessory table { border-collapse: collapse; width: 100%; font-size: 13px; }
.accessory th { text-align: left; color: #6d6d72; font-weight: normal; padding: 3px 6px; }
.accessory td { border-top: 1px solid #efeff4; padding: 3px 6px; vertical-align: middle; }
.accessory td.service { color: #6d6d72; }
.controller-panel { background: #fff; border-radius: 12px; padding: 12px 14px; margin-bottom: 12px;
  box-shadow: 0 1px 3px rgba(0,0,0,.12); border-left: 4px solid #007aff; }
.controller-panel h2 { font-size: 17px; margin: 0 0 2px; }
.controller-panel .ident { color: #8e8e93; font-size: 12px; }
.controller-panel .badges { display: flex; gap: 6px; margin: 8px 0; }
.controller-panel .hands { display: flex; gap: 6px; flex-wrap: wrap; margin-bottom: 8px; }
.controller-panel button { font: inherit; font-size: 13px; color: #007aff; background: #f2f2f7;
  border: 1px solid #d1d1d6; border-radius: 8px; padding: 4px 10px; cursor: pointer; }
.controller-panel button.chosen { color: #fff; background: #007aff; border-color: #007aff; }
.controller-panel .label { font-size: 13px; color: #6d6d72; align-self: center; }
.controller-panel table { border-collapse: collapse; width: 100%; font-size: 13px; }
.controller-panel th { text-align: left; color: #6d6d72; font-weight: normal; padding: 3px 6px; }
.controller-panel td { border-top: 1px solid #efeff4; padding: 3px 6px; vertical-align: middle; }
.accessory td input[type=text] { font: inherit; width: 160px; padding: 2px 6px; border: 1px solid #c7c7cc;
  border-radius: 6px; }
)CSS";

// The script finds its places by the ids status, radio, controller and accessories, so an id
// renamed here must be renamed there as well. defer makes the script run after the body has been
// parsed; without it those lookups would find nothing. The values of the radio options are sent
// unchanged as the "state" of a setRadio action, so they must stay words that the action accepts.
// The controller section and the accessories list start empty and are filled by showController()
// and show().
constexpr std::string_view kAccessoriesPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Simulated accessories</title>
<link rel="stylesheet" href="/app.css">
<script src="/accessories.js" defer></script>
</head>
<body>
<nav class="top"><a href="/">Phone screen</a></nav>
<div id="status" class="status">connecting</div>
<main class="sim">
<h1>Simulated accessories</h1>
<div class="radio"><label for="radio">Phone's Bluetooth LE radio</label>
<select id="radio"><option value="on">On</option><option value="off">Off</option>
<option value="unsupported">Unsupported</option></select></div>
<section id="controller" class="controller-panel"></section>
<div id="accessories"></div>
</main>
</body>
</html>
)HTML";

// show() goes from the last accessory to the first and inserts each card before the one that
// follows it, which keeps the server's order. A card is rebuilt when its JSON text differs; while
// one of its text fields has focus, the new state waits in pending so that typing is not lost.
// parsed() sends "21.5" as a number if the old value was one, but "abc" or an empty field as text,
// leaving the program to judge it. A status that starts with "refused" survives successful polls
// until another action replaces it. A failed poll waits a second before the next.
constexpr std::string_view kAccessoriesScript = R"JS('use strict';
// The simulated accessories as the person beside them sees them, with buttons for what the test
// cases ask that person to do.  Kept in step by a long poll; texts go in with textContent only
// (names and values come from accessory files).
(() => {
  const list = document.getElementById('accessories');
  const status = document.getElementById('status');
  const radio = document.getElementById('radio');
  const cards = new Map();   // name -> {json, element}
  let revision = 0;

  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const shown = (v) => (v === null || v === undefined) ? '' : (typeof v === 'object' ? JSON.stringify(v) : String(v));

  async function perform(body) {
    const res = await fetch('/api/accessories/act', { method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    let reply = {};
    try { reply = await res.json(); } catch (e) { /* not JSON */ }
    status.textContent = res.ok ? 'live' : 'refused: ' + (reply.error || res.status);
    status.classList.toggle('down', !res.ok);
    return reply;
  }
  window.vetrixAccessories = { perform, get revision() { return revision; } };
  radio.addEventListener('change', () => perform({ action: 'setRadio', state: radio.value }).then(() => refreshController()));

  function button(text, onClick, cls) {
    const b = el('button', cls, text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }
  function badge(on, yes, no) { return el('span', 'badge ' + (on ? 'good' : 'bad'), on ? yes : no); }

  // What the field holds, as the kind of value the characteristic had.
  function parsed(text, old) {
    if (typeof old === 'number') { const n = Number(text.trim()); return text.trim() === '' || Number.isNaN(n) ? text : n; }
    return text;
  }

  function valueCell(a, v) {
    const td = el('td', 'value');
    const change = (value) => perform({ accessory: a.name, action: 'changeValue', characteristic: v.characteristicType,
      serviceType: v.serviceType, value });
    if (typeof v.value === 'boolean') {
      const box = el('input');
      box.type = 'checkbox';
      box.checked = v.value;
      box.addEventListener('change', () => change(box.checked));
      td.append(box);
      return td;
    }
    const input = el('input');
    input.type = 'text';
    input.value = shown(v.value);
    const set = () => change(parsed(input.value, v.value));
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') set(); });
    td.append(input, ' ', button('Set', set));
    return td;
  }

  // The person installs a firmware update: its revision (the current one to start with) and what
  // it changes of the accessory's services.
  function firmwareForm(a) {
    const form = el('div', 'firmware');
    const current = a.values.find((v) => v.characteristic === 'Firmware Version');
    const revision = el('input');
    revision.type = 'text';
    revision.name = 'revision';
    revision.setAttribute('aria-label', 'Firmware revision');
    revision.value = current ? shown(current.value) : '';
    const change = el('select');
    change.name = 'change';
    change.setAttribute('aria-label', 'What the update changes');
    for (const [value, text] of [['addService', 'adds a service'], ['addCharacteristic', 'adds a characteristic'],
      ['none', 'changes nothing']]) {
      const option = el('option', null, text);
      option.value = value;
      change.append(option);
    }
    const update = () => perform({ accessory: a.name, action: 'updateFirmware', revision: revision.value.trim(),
      change: change.value });
    revision.addEventListener('keydown', (e) => { if (e.key === 'Enter') update(); });
    form.append(el('span', 'label', 'Firmware'), revision, change, button('Update firmware', update));
    return form;
  }

  function card(a) {
    const c = el('section', 'accessory');
    c.dataset.accessory = a.name;
    c.append(el('h2', null, a.name), el('div', 'ident', a.identifier));
    const badges = el('div', 'badges');
    badges.append(badge(a.paired, 'paired', 'not paired'), badge(a.reachable, 'reachable', 'unreachable'),
      badge(a.poweredOn, 'power on', 'power off'), badge(!a.asleep, 'awake', 'asleep'));
    c.append(badges);
    // What the person sees that no value tells (which way a fan's blades turn).
    if (a.observed && a.observed.length) {
      const seen = el('ul', 'observed');
      for (const text of a.observed) seen.append(el('li', null, text));
      c.append(seen);
    }
    // A streaming camera's picture, as its stream shows it.
    if (a.picture) c.append(el('div', 'picture', a.picture));
    const hands = el('div', 'hands');
    const act = (action) => () => perform({ accessory: a.name, action });
    hands.append(button('Identify', act('identify')), button('Power cycle', act('powerCycle')),
      a.poweredOn ? button('Unplug', act('unplug')) : button('Plug in', act('plug')),
      a.reachable ? button('Go unreachable', act('goUnreachable')) : button('Come back', act('comeBack')),
      button('Sleep', act('sleep')), button('Factory reset', act('factoryReset'), 'danger'));
    // A bridged accessory ("<bridge>/<n>") carries no label or NFC tag of its own.
    if (!a.identifier.includes('/')) {
      hands.append(button('Show label to camera', act('showLabel')), button('Hold phone to NFC tag', act('nfcTap')));
    }
    // A bridge with spare accessories: the person adds the next one to it.
    if (a.spareEndpoints !== undefined) {
      const left = a.spareEndpoints === 0 ? 'no spare left'
        : a.spareEndpoints + (a.spareEndpoints === 1 ? ' spare left' : ' spares left');
      const add = button('Add endpoint', act('addEndpoint'));
      add.disabled = a.spareEndpoints === 0;
      hands.append(add, el('span', 'spare', left));
    }
    c.append(hands, firmwareForm(a));
    if (a.values.length) {
      const table = el('table');
      const head = el('tr');
      head.append(el('th', null, 'Service'), el('th', null, 'Characteristic'), el('th', null, 'Value'));
      table.append(head);
      for (const v of a.values) {
        const row = el('tr');
        row.dataset.characteristic = v.characteristicType;
        row.dataset.service = v.serviceType;
        row.append(el('td', 'service', v.service), el('td', 'name', v.characteristic), valueCell(a, v));
        table.append(row);
      }
      c.append(table);
    }
    return c;
  }

  // Only changed accessories are built again, and not one whose field is being edited (it is
  // built on leaving the field).
  function show(accessories) {
    const names = new Set();
    let before = null;
    for (let i = accessories.length - 1; i >= 0; i--) {
      const a = accessories[i];
      names.add(a.name);
      const json = JSON.stringify(a);
      let entry = cards.get(a.name);
      if (!entry) {
        entry = { json: '', element: null, pending: null };
        cards.set(a.name, entry);
      }
      if (entry.json !== json) {
        const editing = entry.element && entry.element.contains(document.activeElement) &&
          document.activeElement.type === 'text';
        if (editing) {
          entry.pending = a;
          if (!entry.element.dataset.waits) {
            entry.element.dataset.waits = '1';
            entry.element.addEventListener('focusout', () => setTimeout(() => {
              const e = cards.get(a.name);
              if (e && e.pending && !e.element.contains(document.activeElement)) { const p = e.pending; e.pending = null; replace(e, p); }
            }), { once: true });
          }
        } else {
          replace(entry, a);
        }
      }
      list.insertBefore(entry.element, before);
      before = entry.element;
    }
    for (const [name, entry] of cards) if (!names.has(name)) { entry.element.remove(); cards.delete(name); }
  }
  function replace(entry, a) {
    const next = card(a);
    if (entry.element) entry.element.replaceWith(next);
    entry.element = next;
    entry.json = JSON.stringify(a);
  }

  async function poll() {
    for (;;) {
      try {
        const res = await fetch('/api/accessories?since=' + revision + '&wait=20000', { credentials: 'same-origin' });
        if (!res.ok) throw new Error('status ' + res.status);
        const s = await res.json();
        if (s.revision !== revision) {
          revision = s.revision;
          if (document.activeElement !== radio) radio.value = s.radio;
          show(s.accessories);
        }
        if (!status.textContent.startsWith('refused')) { status.textContent = 'live'; status.classList.remove('down'); }
      } catch (e) {
        status.textContent = 'disconnected';
        status.classList.add('down');
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
  }
  poll();

  // The controller's own panel: its account, signing out and in, what the tester does on the
  // manage-users screen, and the invitations waiting for an answer.
  const panel = document.getElementById('controller');
  let panelJson = '';
  async function onController(body) {
    const res = await fetch('/api/controller/act', { method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    let reply = {};
    try { reply = await res.json(); } catch (e) { /* not JSON */ }
    status.textContent = res.ok ? 'live' : 'refused: ' + (reply.error || res.status);
    status.classList.toggle('down', !res.ok);
    if (reply.controller) showController(reply.controller);
    return reply;
  }
  window.vetrixController = { perform: onController };
  function showController(c) {
    const json = JSON.stringify(c);
    if (json === panelJson) return;
    panelJson = json;
    panel.replaceChildren();
    panel.append(el('h2', null, 'Controller'), el('div', 'ident', c.account));
    const badges = el('div', 'badges');
    badges.append(badge(c.signedIn, 'signed in', 'signed out'));
    badges.append(badge(c.wifi, 'Wi-Fi on', 'Wi-Fi off'));
    badges.append(badge(c.bluetooth === 'on', 'Bluetooth on', 'Bluetooth ' + c.bluetooth));
    badges.append(badge(c.residentController, 'resident controller', 'no resident controller'));
    // An instance that joined another's home world: its accessories are that instance's.
    if (c.world && c.world !== 'own') badges.append(badge(c.world === 'joined', 'joined home world', 'home world gone'));
    panel.append(badges);
    if (c.world === 'gone') panel.append(el('div', 'ident', 'The home world this instance joined is gone: its accessories are unreachable.'));
    const hands = el('div', 'hands');
    hands.append(c.signedIn ? button('Sign out', () => onController({ action: 'signOut' }))
                            : button('Sign in', () => onController({ action: 'signIn' })));
    // This controller's radios: off, it reaches its accessories only through a resident controller.
    const wifi = button(c.wifi ? 'Turn Wi-Fi off' : 'Turn Wi-Fi on',
                        () => onController({ action: 'setWiFi', state: c.wifi ? 'off' : 'on' }));
    wifi.dataset.radio = 'wifi';
    const bluetoothOn = c.bluetooth === 'on';
    const bluetooth = button(bluetoothOn ? 'Turn Bluetooth off' : 'Turn Bluetooth on', async () => {
      await perform({ action: 'setRadio', state: bluetoothOn ? 'off' : 'on' });
      refreshController();
    });
    bluetooth.dataset.radio = 'bluetooth';
    const resident = c.residentController
      ? button('Remove resident controller', () => onController({ action: 'removeResidentController' }))
      : button('Set up resident controller', () => onController({ action: 'setUpResidentController' }));
    hands.append(wifi, bluetooth, resident);
    panel.append(hands);
    const choices = el('div', 'hands choices');
    choices.append(el('span', 'label', 'On the manage-users screen:'));
    for (const [choice, text] of [['invite', 'Invite'], ['remove', 'Remove'], ['cancel', 'Cancel']]) {
      const b = button(text, () => onController({ action: 'manageUsers', choice }), c.manageUsers === choice ? 'chosen' : '');
      b.dataset.choice = choice;
      b.setAttribute('aria-pressed', String(c.manageUsers === choice));
      choices.append(b);
    }
    panel.append(choices);
    if (c.invitations.length) {
      const table = el('table');
      const head = el('tr');
      head.append(el('th', null, 'Invitation to'), el('th', null, 'From'), el('th', null, 'For'), el('th', null, ''));
      table.append(head);
      for (const i of c.invitations) {
        const row = el('tr');
        row.dataset.invitation = i.homeIdentifier;
        const cell = el('td');
        cell.append(button('Accept', () => onController({ action: 'acceptInvitation', account: i.to })));
        row.append(el('td', 'name', i.home), el('td', 'service', i.from), el('td', 'service', i.to), cell);
        table.append(row);
      }
      panel.append(table);
    } else {
      panel.append(el('div', 'ident', 'No invitation waits.'));
    }
  }
  async function refreshController() {
    try {
      const res = await fetch('/api/controller', { credentials: 'same-origin' });
      if (res.ok) showController(await res.json());
    } catch (e) { /* the accessories' poll shows the connection */ }
  }
  async function pollController() {
    for (;;) {
      await refreshController();
      await new Promise((r) => setTimeout(r, 2000));
    }
  }
  pollController();
})();
)JS";

// act() chains requests on one promise, so a field's "fill" arrives before the tap that took its
// focus; a failed request does not break the chain. A "screen" event replaces the whole model,
// while a patch applies only if its revision is newer. Patches set nodes, then append, then
// remove, and a changed root redraws everything. refresh() leaves a field being typed in alone and
// reuses existing child elements. A layer's stroke is a dash on a path of length 1: start 0.25 and
// end 0.75 give "0 0.25 0.5 1", drawing the middle half.
constexpr std::string_view kScript = R"JS('use strict';
// The page: the window's nodes as elements, kept in step with the event stream, and the user's
// actions posted back.  Texts go in with textContent only: names come from accessories.
(() => {
  const nodes = new Map();   // id -> node
  const els = new Map();     // id -> element
  let root = '';
  let revision = 0;
  const phone = document.getElementById('phone');
  const status = document.getElementById('status');

  const prop = (n, key) => { for (const [k, v] of n.props) if (k === key) return v; return undefined; };
  // A table row, whatever the cell's class: the model gives every row its "row".
  const isCell = (n) => n.kind === 'TableViewCell' || prop(n, 'row') !== undefined;
  const props = (n, key) => n.props.filter(([k]) => k === key).map(([, v]) => v);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  // The toolkit's colours are "#rrggbbaa"; its fonts "family size weight".
  const colour = (v) => (v && /^#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(v) ? v : '');
  const weights = { regular: 400, medium: 500, semibold: 600, bold: 700 };
  const alignments = { left: 'left', center: 'center', right: 'right', natural: 'start', justified: 'justify' };
  // What the view reports of its text's look: colour, font and alignment.
  function textLook(e, n, colourKey) {
    const c = colour(prop(n, colourKey || 'textColor'));
    if (c) e.style.color = c;
    const font = (prop(n, 'font') || '').split(' ');
    if (font.length >= 3) {
      const size = Number(font[font.length - 2]);
      if (size > 0) e.style.fontSize = size + 'px';
      const weight = weights[font[font.length - 1]];
      if (weight) e.style.fontWeight = weight;
    }
    const a = alignments[prop(n, 'alignment')];
    if (a) e.style.textAlign = a;
    return e;
  }

  // Actions reach the program one after another, in the order the user made them (a field's
  // text before the tap that took the focus from it).
  let acting = Promise.resolve();
  function act(body) {
    const next = acting.then(() => send(body));
    acting = next.catch(() => {});
    return next;
  }
  async function send(body) {
    const res = await fetch('/api/act', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body), credentials: 'same-origin' });
    let reply = {};
    try { reply = await res.json(); } catch (e) { /* not JSON */ }
    if (!res.ok && res.status !== 202) status.textContent = 'refused: ' + (reply.reason || reply.error || res.status);
    return reply;
  }
  const target = (id) => ({ id });
  window.vetrix = { act, nodes, get revision() { return revision; } };

  function button(text, cls, onClick, disabled) {
    const b = el('button', cls, text);
    b.type = 'button';
    b.disabled = !!disabled;
    b.addEventListener('click', (e) => { e.stopPropagation(); onClick(); });
    return b;
  }

  // A bar item: its title, its image before it, invisible under a clear tint (yet it takes taps).
  function barItem(item) {
    const b = button(item.title, 'baritem', () => act({ action: 'tap', target: target(item.id) }), !item.enabled);
    if (item.image) {
      const i = el('img');
      i.alt = '';
      i.src = '/img/' + encodeURIComponent(item.image);
      b.prepend(i);
      if (!item.title) b.setAttribute('aria-label', item.image.replace(/_/g, ' '));
    }
    if (item.clear) b.classList.add('clear');
    if (item.ax) b.dataset.ax = item.ax;
    return b;
  }

  // A view inside one that takes no touches (a locked row) cannot be typed into either.
  function untouchable(id) {
    for (let n = nodes.get(id), depth = 0; n && depth < 64; n = parentOf(n.id), depth++)
      if (prop(n, 'interaction') === 'off') return true;
    return false;
  }

  function textInput(n, tag, type) {
    const input = el(tag);
    if (type) input.type = type;
    const secure = prop(n, 'secure') === 'yes';
    const shown = prop(n, 'text') || '';  // a secure field's is a fixed mask
    input.value = shown;
    if (secure) input.addEventListener('focus', () => { if (input.value === shown) input.value = ''; });
    if (prop(n, 'placeholder')) input.placeholder = prop(n, 'placeholder');
    if (prop(n, 'enabled') === 'no' || untouchable(n.id)) input.disabled = true;
    if (n.kind === 'TextField') {
      input.addEventListener('focus', () => act({ action: 'focus', target: target(n.id) }));
    }
    input.addEventListener('change', async () => {
      if (secure && input.value === shown) return;
      const reply = await act({ action: 'fill', target: target(n.id), text: input.value });
      if (!reply.effect) input.value = prop(nodes.get(n.id), 'text') || '';
    });
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && n.kind === 'TextField') {
        act({ action: 'fill', target: target(n.id), text: input.value })
          .then(() => act({ action: 'return', target: target(n.id) }));
      }
    });
    return input;
  }

  // The kind's own part of a node.
  function own(n) {
    const box = el('div', 'own');
    const cls = n.kind === 'screen' ? n.class : n.kind;
    switch (cls) {
      case 'Label': {
        const t = textLook(el('span', 'text', prop(n, 'text') || ''), n);
        const lines = Number(prop(n, 'lines') || 1);
        if (lines > 1) t.style.webkitLineClamp = String(lines);
        box.append(t);
        break;
      }
      case 'Button': {
        const b = button(prop(n, 'title') || '', '', () => act({ action: 'tap', target: target(n.id) }),
          prop(n, 'enabled') === 'no');
        textLook(b, n, 'titleColor');
        const image = prop(n, 'image');
        if (image && image !== 'none' && prop(n, 'imageTemplate') === 'yes') {
          // A template image is a shape drawn in the tint colour, inside the image insets.
          const g = el('span', 'glyph');
          g.style.webkitMaskImage = 'url("/img/' + encodeURIComponent(image) + '")';
          g.style.backgroundColor = colour(prop(n, 'tint')) || '#007aff';
          const insets = (prop(n, 'imageInsets') || '').split(' ').map(Number);
          if (insets.length === 4) g.style.padding = insets.map((v) => v + 'px').join(' ');
          b.prepend(g);
          b.classList.add('image');
          if (!b.textContent) b.setAttribute('aria-label', image.replace(/_lhd$|\.png$/g, '').replace(/_/g, ' '));
        } else if (image && image !== 'none') {
          // An image button shows its image; its name is what a screen reader says.
          const i = el('img');
          i.alt = '';
          i.src = '/img/' + encodeURIComponent(image);
          b.prepend(i);
          if (!b.textContent) b.setAttribute('aria-label', image.replace(/_lhd$|\.png$/g, '').replace(/_/g, ' '));
        }
        box.append(b);
        break;
      }
      case 'Switch': {
        const c = el('input');
        c.type = 'checkbox';
        c.setAttribute('role', 'switch');
        c.checked = prop(n, 'on') === 'yes';
        c.disabled = prop(n, 'enabled') === 'no';
        c.addEventListener('change', () => act({ action: 'setOn', target: target(n.id), on: c.checked }));
        box.append(c);
        break;
      }
      case 'Stepper': {
        const s = el('span', 'stepper');
        const off = prop(n, 'enabled') === 'no';
        s.append(button('\u2212', 'act', () => act({ action: 'step', target: target(n.id), direction: 'down' }), off),
          el('span', 'value', prop(n, 'value') || ''),
          button('+', 'act', () => act({ action: 'step', target: target(n.id), direction: 'up' }), off));
        box.append(s);
        break;
      }
      case 'SegmentedControl': {
        const s = el('div', 'segs');
        (prop(n, 'segments') || '').split(' | ').forEach((t, i) => {
          const on = t.startsWith('*');
          s.append(button(on ? t.slice(1) : t, on ? 'seg on' : 'seg',
            () => act({ action: 'segment', target: target(n.id), index: i }), prop(n, 'enabled') === 'no'));
        });
        box.append(s);
        break;
      }
      case 'TextField':
        box.append(textLook(textInput(n, 'input', prop(n, 'secure') === 'yes' ? 'password' : 'text'), n));
        break;
      case 'SearchBar':
        box.append(textInput(n, 'input', 'search'));
        if (prop(n, 'cancel') === 'yes')
          box.append(button('Cancel', 'act', () => act({ action: 'cancel', target: target(n.id) })));
        break;
      case 'TextView':
        if (prop(n, 'editable') === 'no') {
          box.append(el('pre', 'console', prop(n, 'text') || ''));
        }
        else box.append(textInput(n, 'textarea'));
        break;
      case 'ImageView': {
        const name = prop(n, 'image');
        if (name && name !== 'none') { const i = el('img'); i.alt = name; i.src = '/img/' + encodeURIComponent(name); box.append(i); }
        break;
      }
      case 'PickerView': {
        // One choice list per component; a change picks that row.
        const selected = (prop(n, 'selected') || '').split(',').map(Number);
        (n.choices || []).forEach((titles, component) => {
          const list = el('select', 'picker');
          titles.forEach((t, row) => {
            const o = el('option', '', t);
            o.value = String(row);
            list.append(o);
          });
          if (selected[component] >= 0) list.value = String(selected[component]);
          list.addEventListener('change', () =>
            act({ action: 'pick', target: target(n.id), row: Number(list.value), component }));
          box.append(list);
        });
        break;
      }
      case 'RefreshControl': {
        // A table's pull to refresh, as a control at the table's top.
        const refreshing = prop(n, 'refreshing') === 'yes';
        box.append(button(refreshing ? 'Refreshing\u2026' : '\u21BB Pull to refresh', 'act',
          () => act({ action: 'pullToRefresh', target: target(n.id) }), refreshing || prop(n, 'enabled') === 'no'));
        break;
      }
      case 'ProgressView': { const p = el('progress'); p.max = 1; p.value = Number(prop(n, 'progress') || 0); box.append(p); break; }
      case 'ActivityIndicatorView': if (prop(n, 'animating') === 'yes') box.append(el('span', 'spin', '\u23F3')); break;
      case 'NavigationBar': {
        const back = prop(n, 'back');
        if (back) box.append(button(back, 'baritem', () => act({ action: 'back' })));
        for (const item of (n.items || []).filter((i) => i.left)) box.append(barItem(item));
        box.append(el('span', 'title', prop(n, 'title') || ''));
        for (const item of (n.items || []).filter((i) => !i.left)) box.append(barItem(item));
        break;
      }
      case 'Toolbar':
        for (const item of n.items || []) box.append(barItem(item));
        break;
      case 'TableSection': { const h = prop(n, 'header'); if (h) box.append(el('div', 'header', h)); break; }
      case 'TableViewCell': {
        // A standard part that the cell placed itself is drawn as its own view.
        const placed = new Set(n.placed || []);
        if (!placed.has('text')) box.append(el('span', 'text', prop(n, 'text') || ''));
        if (prop(n, 'detail') && !placed.has('detail')) box.append(el('span', 'detail', prop(n, 'detail')));
        const acc = prop(n, 'accessory');
        if (acc === 'checkmark') box.append(el('span', 'acc', '\u2713'));
        else if (acc === 'disclosureIndicator') box.append(el('span', 'acc', '\u203A'));
        if (n.movable) box.append(moveButtons(n));
        break;
      }
      case 'ActivityViewController': {
        const items = props(n, 'item');
        const files = props(n, 'file');
        const fileItems = props(n, 'fileItem');
        if (items.length) box.append(el('div', 'items', items.join('\n')));
        if (files.length) box.append(el('div', 'items', files.join('\n')));
        const list = el('div', 'acts');
        for (const type of props(n, 'activity')) {
          list.append(button(systemTitles[type] || type, 'act', async () => {
            const text = items.join('\n');
            if (type === 'activity.copyToPasteboard' && navigator.clipboard) {
              try { await navigator.clipboard.writeText(text); } catch (e) { status.textContent = 'the clipboard refused'; }
            }
            if (type === 'activity.saveToFiles' && fileItems.length) {
              // A file is fetched by its place in the sheet shown now; the program checks it.
              for (const [i, item] of fileItems.entries()) {
                const res = await fetch('/api/share/file?item=' + encodeURIComponent(item), { credentials: 'same-origin' });
                if (!res.ok) {
                  let reply = {};
                  try { reply = await res.json(); } catch (e) { /* not JSON */ }
                  status.textContent = 'not saved: ' + (reply.error || res.status);
                  continue;
                }
                const a = el('a');
                a.href = URL.createObjectURL(await res.blob());
                a.download = files[i] || 'shared';
                a.click();
                setTimeout(() => URL.revokeObjectURL(a.href), 1000);
              }
            } else if (type === 'activity.saveToFiles') {
              const a = el('a');
              a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
              a.download = 'shared.txt';
              a.click();
              setTimeout(() => URL.revokeObjectURL(a.href), 1000);
            }
            act({ action: 'activity', type });
          }));
        }
        box.append(list);
        break;
      }
      case 'CameraView': {
        // A camera's stream or snapshot: what the picture shows, part by part.
        const source = prop(n, 'source') || 'none';
        const picture = prop(n, 'picture') || '';
        box.dataset.picture = picture;
        if (source === 'none' || !picture) {
          box.append(el('span', 'camera', source === 'none' ? 'No picture' : 'Camera'));
          break;
        }
        if (picture.includes('night vision')) box.classList.add('night');
        box.append(el('span', source === 'stream' ? 'live' : 'live still', source === 'stream' ? 'LIVE' : 'SNAPSHOT'));
        for (const part of picture.split(', ')) box.append(el('div', 'part', part));
        break;
      }
      case 'ImagePickerController': {
        // The photo library as tiles (a movie marked), or the camera; Cancel closes it.
        const grid = el('div', 'library');
        props(n, 'item').forEach((entry, index) => {
          const [name, type, tint] = entry.split('|');
          const tile = button(type === 'movie' ? '\u25B6 ' + name : name, 'tile',
            () => act({ action: 'pickMedia', index }));
          tile.style.background = tint;
          grid.append(tile);
        });
        if (prop(n, 'source') === 'camera') grid.append(el('div', 'items', 'Camera'));
        box.append(el('div', 'title', prop(n, 'source') === 'camera' ? 'Camera' : 'Photos'));
        box.append(grid);
        box.append(button('Cancel', 'act', () => act({ action: 'cancelMedia' })));
        break;
      }
      case 'CameraReaderView': {
        // The camera of a code reader: a picture chosen here is what it sees.
        const file = el('input');
        file.type = 'file';
        file.accept = 'image/png,image/jpeg';
        file.hidden = true;
        file.addEventListener('change', async () => {
          const picked = file.files[0];
          file.value = '';
          if (!picked) return;
          const res = await fetch('/api/camera/frame', { method: 'POST', credentials: 'same-origin',
            headers: { 'Content-Type': picked.type || 'application/octet-stream' }, body: picked });
          let reply = {};
          try { reply = await res.json(); } catch (e) { /* not JSON */ }
          status.textContent = res.ok ? 'the camera saw ' + picked.name : 'refused: ' + (reply.error || res.status);
        });
        box.append(el('span', 'camera', 'Camera'), button('Choose image\u2026', 'act', () => file.click()), file);
        break;
      }
      case 'View': case 'Window': case 'TableView': case 'ScrollView': case 'TableSection_': break;
      default:
        if (n.kind === 'screen') break;
        if (known.has(n.kind) || isCell(n)) break;
        // A view of the application's own class that holds others is a container to the page;
        // one that draws by itself (a video surface, say) is shown as what it is.
        if (n.children.length || (n.layers && n.layers.length)) break;
        box.append(el('span', 'cls', n.kind));
        for (const [k, v] of n.props) box.append(el('div', 'prop', k + ': ' + v));
    }
    return box;
  }
  const systemTitles = {
    'activity.nearbyTransfer': 'Nearby', 'activity.message': 'Message', 'activity.mail': 'Mail',
    'activity.copyToPasteboard': 'Copy', 'activity.print': 'Print', 'activity.assignToContact': 'Assign to Contact',
    'activity.saveToCameraRoll': 'Save Image', 'activity.addToReadingList': 'Add to Reading List',
    'activity.postToFlickr': 'Flickr', 'activity.postToVimeo': 'Vimeo', 'activity.saveToFiles': 'Save to Files',
  };
  const known = new Set(['View', 'Window', 'TableView', 'ScrollView', 'CollectionView', 'CollectionViewCell',
    'PickerView', 'RefreshControl', 'Control']);

  // A row that can move now: up above the row shown before it, down below the row shown after it
  // (the program may refuse the place; the status line then says why).
  function moveButtons(n) {
    const shownRow = (step) => {
      const section = parentOf(n.id);
      const rows = section ? section.children.map((c) => nodes.get(c)).filter((c) => c && isCell(c)) : [];
      const i = rows.findIndex((c) => c.id === n.id);
      const other = i < 0 ? undefined : rows[i + step];
      return other ? Number(prop(other, 'row')) : undefined;
    };
    const box = el('span', 'moves');
    for (const [label, step] of [['\u25B2', -1], ['\u25BC', 1]]) {
      const b = button(label, 'move', () => {
        const to = shownRow(step);
        if (to !== undefined) act({ action: 'moveRow', target: target(n.id), to });
      });
      b.setAttribute('aria-label', step < 0 ? 'Move up' : 'Move down');
      b.dataset.move = step < 0 ? 'up' : 'down';
      box.append(b);
    }
    return box;
  }

  function tail(n) {
    const t = el('div', 'tail');
    if (n.kind === 'TableSection' && prop(n, 'footer')) t.append(el('div', 'footer', prop(n, 'footer')));
    if (n.layers && n.layers.length) t.append(layers(n));
    return t;
  }

  // A view's shape layers, above its content, as SVG paths in the view's own coordinates: the
  // stroke drawn up to its strokeEnd, at its opacity, as shown now.
  function layers(n) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('class', 'layers');
    const f = n.frame || [0, 0, 0, 0];
    svg.setAttribute('width', String(f[2]));
    svg.setAttribute('height', String(f[3]));
    svg.setAttribute('viewBox', '0 0 ' + f[2] + ' ' + f[3]);
    for (const l of n.layers) {
      const path = document.createElementNS(ns, 'path');
      path.setAttribute('d', l.path);
      path.setAttribute('fill', colour(l.fill) || 'none');
      path.setAttribute('stroke', colour(l.stroke) || 'none');
      path.setAttribute('stroke-width', String(l.lineWidth));
      path.setAttribute('stroke-linecap', 'round');
      path.setAttribute('opacity', String(l.opacity));
      path.setAttribute('pathLength', '1');
      const start = Math.max(0, Math.min(1, l.strokeStart || 0));
      const end = Math.max(start, Math.min(1, l.strokeEnd));
      path.setAttribute('stroke-dasharray', '0 ' + start + ' ' + (end - start) + ' 1');
      svg.append(path);
    }
    return svg;
  }

  const flowParents = new Set(['TableView', 'TableSection', 'TableViewCell', 'screen']);

  function place(e, n, parent) {
    e.style.cssText = '';
    const pins = n.pins;
    const f = n.frame;
    // A cell of its own class lays its content out by frames, as the interface description placed it.
    const inOwnCell = parent && isCell(parent) && f && parent.accessoryView !== n.id;
    const inFlow = parent && flowParents.has(parent.kind) && !inOwnCell;
    if (pins && !inFlow) {
      e.classList.add('abs');
      const px = (v) => v + 'px';
      if ('top' in pins) e.style.top = px(pins.top);
      if ('bottom' in pins) e.style.bottom = px(pins.bottom);
      if ('left' in pins) e.style.left = px(pins.left);
      if ('right' in pins) e.style.right = px(pins.right);
      if ('width' in pins) e.style.width = px(pins.width);
      if ('height' in pins) e.style.height = px(pins.height);
      if (pins.widthOfSuper) e.style.width = 'calc(' + pins.widthOfSuper[0] * 100 + '% + ' + pins.widthOfSuper[1] + 'px)';
      if (pins.heightOfSuper) e.style.height = 'calc(' + pins.heightOfSuper[0] * 100 + '% + ' + pins.heightOfSuper[1] + 'px)';
      const tx = [];
      // A centre adds nothing to both edges pinned (and would undo the left one).
      if ('centerX' in pins && !('left' in pins && 'right' in pins)) {
        e.style.left = 'calc(50% + ' + pins.centerX + 'px)'; tx.push('translateX(-50%)');
      }
      if ('centerY' in pins && !('top' in pins && 'bottom' in pins)) {
        e.style.top = 'calc(50% + ' + pins.centerY + 'px)'; tx.push('translateY(-50%)');
      }
      if (tx.length) e.style.transform = tx.join(' ');
      if (f && !('width' in pins) && !pins.widthOfSuper && !('left' in pins && 'right' in pins) && f[2] > 0) e.style.width = f[2] + 'px';
      if (f && !('height' in pins) && !pins.heightOfSuper && !('top' in pins && 'bottom' in pins) && f[3] > 0) e.style.minHeight = f[3] + 'px';
    } else if (f && parent && !inFlow) {
      e.classList.add('abs');
      e.style.left = f[0] + 'px';
      e.style.top = f[1] + 'px';
      e.style.width = f[2] + 'px';
      e.style.height = f[3] + 'px';
    } else if (inFlow && isCell(n) && n.children.some((c) => (nodes.get(c) || {}).frame && c !== n.accessoryView)) {
      // A cell that lays its content out by frames is as tall as its row.
      let bottom = 0;
      for (const c of n.children) { const cf = (nodes.get(c) || {}).frame; if (cf) bottom = Math.max(bottom, cf[1] + cf[3]); }
      if (f && f[3] > 0) e.style.height = f[3] + 'px';
      else if (bottom > 0) e.style.minHeight = (bottom + 8) + 'px';
    } else if (inFlow && n.kind === 'TableView' && f && f[3] > 0) {
      // A screen's own table is as tall as its frame and scrolls rows that do not fit.
      e.style.height = f[3] + 'px';
    } else if (inFlow && f && f[3] > 0 && !isCell(n)) {
      // A section's own header or footer view keeps its height above the rows.
      e.style.minHeight = f[3] + 'px';
    } else if (!parent) {
      e.style.width = '100%';
      e.style.height = '100%';
    }
    e.classList.toggle('abs', e.style.position !== 'static' && (!!(pins && !inFlow) || !!(f && parent && !inFlow)));
  }

  function parentOf(id) {
    for (const [pid, p] of nodes) if (p.children.includes(id)) return p;
    return null;
  }

  function build(id, parent) {
    const n = nodes.get(id);
    if (!n) return el('div');
    const e = el('div', 'n k-' + (n.kind === 'screen' ? 'screen' : n.kind));
    e.dataset.id = id;
    decorate(e, n, parent);
    e.append(own(n), el('div', 'kids'), tail(n));
    for (const c of n.children) e.children[1].append(build(c, n));
    els.set(id, e);
    return e;
  }

  function decorate(e, n, parent) {
    e.className = 'n k-' + (n.kind === 'screen' ? 'screen' : n.kind);
    if (n.kind === 'screen') {
      e.classList.add('screen', 'screen-' + n.class);
      if (n.class === 'AlertController') e.classList.add('overlay');
      if (n.class === 'ActivityViewController') e.classList.add('overlay');
    } else if (!knownKinds.has(n.kind) && !known.has(n.kind) && !isCell(n) && !n.children.length &&
               !(n.layers && n.layers.length)) {
      e.classList.add('unknown');
    }
    if (isCell(n)) e.classList.add('cell');
    if (prop(n, 'selected') === 'yes') e.classList.add('selected');
    if (n.kind !== 'screen') place(e, n, parent);
    const bg = colour(prop(n, 'background'));
    if (bg) e.style.backgroundColor = bg;
    // The layer: rounded corners, a border, clipping to the bounds.
    const radius = Number(prop(n, 'cornerRadius') || 0);
    if (radius > 0) e.style.borderRadius = radius + 'px';
    const border = Number(prop(n, 'borderWidth') || 0);
    if (border > 0) e.style.border = border + 'px solid ' + (colour(prop(n, 'borderColor')) || '#000000');
    if (prop(n, 'clips') === 'yes') e.classList.add('clip');
    if (n.kind === 'Label') e.classList.add(Number(prop(n, 'lines') || 1) === 1 ? 'one' : 'some');
    if (prop(n, 'inputAccessory') === 'yes') e.classList.add('accessory');
    if (prop(n, 'inputView') === 'yes') e.classList.add('inputview');
    const ax = prop(n, 'id');
    if (ax) e.dataset.ax = ax; else delete e.dataset.ax;
  }
  const knownKinds = new Set(['Label', 'Button', 'Switch', 'Stepper', 'SegmentedControl', 'TextField', 'SearchBar',
    'TextView', 'ImageView', 'ProgressView', 'ActivityIndicatorView', 'NavigationBar', 'Toolbar', 'TableSection',
    'TableViewCell', 'CameraView', 'screen']);

  // Clicks on a cell select it; a tap recogniser fires; a long press is the context menu.
  phone.addEventListener('click', (e) => {
    const ne = e.target.closest('.n');
    if (!ne || e.target.closest('button, input, textarea, select')) return;
    for (let x = ne; x && x !== phone; x = x.parentElement.closest('.n')) {
      const n = nodes.get(x.dataset.id);
      if (!n) continue;
      const g = n.gestures.find((g) => g.kind === 'TapGestureRecognizer');
      if (g) { act({ action: 'gesture', target: { id: g.id } }); return; }
      if (isCell(n) || n.kind === 'CollectionViewCell') { act({ action: 'tap', target: target(n.id) }); return; }
    }
  });
  phone.addEventListener('contextmenu', (e) => {
    const ne = e.target.closest('.n');
    if (!ne) return;
    for (let x = ne; x && x !== phone; x = x.parentElement.closest('.n')) {
      const n = nodes.get(x.dataset.id);
      if (!n) continue;
      const g = n.gestures.find((g) => g.kind === 'LongPressGestureRecognizer');
      if (g) { e.preventDefault(); act({ action: 'gesture', target: { id: g.id } }); return; }
      if (isCell(n) && n.rowActions && n.rowActions.length) { e.preventDefault(); showRowActions(x, n); return; }
      if (isCell(n)) { e.preventDefault(); act({ action: 'swipeDelete', target: target(n.id) }); return; }
    }
  });

  // A row's own swipe actions, shown over its right end as buttons; any other click hides them.
  function hideRowActions() { for (const m of phone.querySelectorAll('.rowactions')) m.remove(); }
  function showRowActions(e, n) {
    hideRowActions();
    const menu = el('div', 'rowactions');
    for (const title of n.rowActions) {
      const b = el('button', 'rowaction', title);
      b.addEventListener('click', (ev) => {
        ev.stopPropagation();
        hideRowActions();
        act({ action: 'rowAction', target: target(n.id), title });
      });
      menu.append(b);
    }
    e.append(menu);
  }
  phone.addEventListener('click', (e) => { if (!e.target.closest('.rowactions')) hideRowActions(); }, true);

  function renderAll() {
    els.clear();
    phone.replaceChildren(root ? build(root, null) : el('div', 'empty', 'no window'));
    followConsoles();
  }

  // A console that the program shows at its end is shown at its end: as it grows, when drawn anew
  // (a reload) and when shown again (back from another screen, which resets an element's scroll).
  function followConsoles() {
    for (const pre of phone.querySelectorAll('pre.console')) {
      const e = pre.closest('.n');
      const n = e && nodes.get(e.dataset.id);
      if (n && prop(n, 'atEnd') === 'yes') pre.scrollTop = pre.scrollHeight;
    }
  }

  // A node changed: its own part and classes are redone; its children are re-linked in order,
  // built only where new.
  function refresh(id) {
    const e = els.get(id);
    const n = nodes.get(id);
    if (!e || !n) return false;
    const parent = parentOf(id);
    decorate(e, n, parent);
    // Text being typed is kept; a pressed button (a stepper's) or switch is drawn anew.
    const active = document.activeElement;
    const typing = active && (active.tagName === 'TEXTAREA' || (active.tagName === 'INPUT' && active.type !== 'checkbox'));
    const focused = typing && e.children[0].contains(active);
    if (!focused) {
      e.children[0].replaceWith(own(n));
    } else if (n.kind === 'SearchBar') {
      // The field being typed in stays; its Cancel button comes and goes with the search.
      const box = e.children[0];
      for (const c of [...box.children]) if (!c.contains(active)) c.remove();
      box.append(...[...own(n).children].filter((c) => c.tagName !== 'INPUT'));
    }
    e.children[2].replaceWith(tail(n));
    const kids = n.children.map((c) => els.get(c) || build(c, n));
    const box = e.children[1];
    const same = box.children.length === kids.length && kids.every((k, i) => box.children[i] === k);
    if (!same) box.replaceChildren(...kids);
    return true;
  }

  function applyPatch(p) {
    if (p.revision <= revision) return;
    revision = p.revision;
    const changed = [];
    for (const n of p.set) { nodes.set(n.id, n); changed.push(n.id); }
    for (const a of p.append) {
      const n = nodes.get(a.id);
      if (!n) continue;
      for (const [i, suffix] of a.props) n.props[i][1] += suffix;
      n.children.push(...a.children);
      const e = els.get(a.id);
      const pre = e && n.kind === 'TextView' && a.children.length === 0 && e.querySelector(':scope > .own > pre.console');
      if (pre && a.props.length === 1 && n.props[a.props[0][0]][0] === 'text') {
        pre.append(document.createTextNode(a.props[0][1]));
      } else {
        changed.push(a.id);
      }
    }
    for (const id of p.removed) { nodes.delete(id); els.delete(id); }
    if (p.root !== root) { root = p.root; renderAll(); return; }
    for (const id of changed) if (!els.has(id)) { /* new: built by its parent */ }
    for (const id of changed) if (els.has(id) && !refresh(id)) { renderAll(); return; }
    followConsoles();
  }

  function connect() {
    const es = new EventSource('/api/events');
    es.addEventListener('screen', (e) => {
      const s = JSON.parse(e.data);
      nodes.clear();
      for (const n of s.nodes) nodes.set(n.id, n);
      root = s.root;
      revision = s.revision;
      renderAll();
      status.textContent = 'live';
      status.classList.remove('down');
    });
    es.addEventListener('patch', (e) => applyPatch(JSON.parse(e.data)));
    es.addEventListener('pong', (e) => window.dispatchEvent(new CustomEvent('vetrix-pong', { detail: JSON.parse(e.data) })));
    es.onerror = () => { status.textContent = 'disconnected'; status.classList.add('down'); };
  }
  connect();
})();
)JS";

// One row of the lookup table: a request path and what is served for it. Its members are views of
// string literals, so a row owns no memory and can be constexpr.
struct Entry {
    // Compared as a whole and with regard to case: "/accessories/" or "/app.js?x=1" does not
    // match, so a query must be cut off before the lookup.
    std::string_view path;
    // assetFor returns the address of this member, so a row must live as long as its callers use
    // the result; the static table ensures that.
    Asset asset;
};

// Each asset is given as its content type, then its text. "/" and "/index.html" are two rows over
// the same constant, so the page exists once. The pages refer to "/app.css", "/app.js" and
// "/accessories.js" by these exact paths; renaming a row means changing the links in the HTML too.
// The types name utf-8 because the texts are sent as they stand in the source. A new page or
// script needs its own constant above and a row here.
constexpr Entry kAssets[] = {
    {"/", {"text/html; charset=utf-8", kIndex}},
    {"/index.html", {"text/html; charset=utf-8", kIndex}},
    {"/app.js", {"text/javascript; charset=utf-8", kScript}},
    {"/app.css", {"text/css; charset=utf-8", kStyle}},
    {"/accessories", {"text/html; charset=utf-8", kAccessoriesPage}},
    {"/accessories.js", {"text/javascript; charset=utf-8", kAccessoriesScript}},
};

}  // namespace

// Scans the table from the top and returns the first row whose path is equal; with six rows no
// index is needed. The result points into static storage: it stays valid for the whole run, is
// shared by all callers and must not be freed. Nothing is written, so calls from several threads
// do not disturb one another. An unknown or empty path gives nullptr, which the caller must test
// before use.
const Asset* assetFor(std::string_view path) {
    // The loop variable has to be a reference: with a copy, the returned address would point at a
    // local that is gone once the function returns.
    for (const auto& e : kAssets)
        if (e.path == path) return &e.asset;
    // This is also the result for the "/api/" and "/img/" paths that the scripts request, since
    // they have no row in the table.
    return nullptr;
}

}  // namespace platform::webui
