// The microphone-link panel: the links of the page's camera (a ceiling
// microphone's channels recall the camera's presets), with their connection
// state; add, edit, enable and remove them through the "/setting" link actions.

import { blocker, call, el, every, gate, page, say, watch } from './orbicon.js';

const panel = { why: 'Connecting to Orbicon…', uvcId: '', links: {} };
const kRefreshMs = 2000;
const kChannels = 8;
const kModels = ['Shure (MXA310/710/910)', 'Sennheiser (TCC2)', 'Yamaha RM-CG', 'Yamaha RM-TT', 'Yamaha RM-CR',
  'Yamaha RM-W Series', 'BMA360', 'ATND1061', 'nureva HDL300'];
const kTriggerTimes = ['0.5 s', '1 s', '2 s', '3 s', '4 s', '5 s'];

// One "/setting" action; its JSON answer, null when it refused or failed.
async function setting(params) {
  const r = await call('/setting', params, { expectBody: true });
  if (!r.ok) {
    say('miclink-status', `${params.action}: ${r.message}`, 'error');
    return null;
  }
  return r.answer;
}

// The engine takes the store's links of the camera again.
function reload() {
  return setting({ action: 'ReloadPTZLink', UVCID: page.uvcId });
}

async function update(link, field, value) {
  const answer = await setting({ action: 'UpdatePTZLink', UpdateID: link.ID, UpdateCameraID: link.CameraID,
    UpdateField: field, UpdateValue: String(value) });
  if (answer) {
    await reload();
    say('miclink-status', link.LinkName + ': ' + field + ' changed');
  }
  poll.kick();
}

function cell(row, child) {
  const td = document.createElement('td');
  if (child)
    td.append(child);
  row.append(td);
  return td;
}

function input(value, label, onChange, type = 'text') {
  const box = document.createElement('input');
  box.type = type;
  box.value = value;
  box.setAttribute('aria-label', label);
  box.addEventListener('change', () => onChange(box));
  return box;
}

function triggerSelect(value, label, onChange) {
  const select = document.createElement('select');
  select.setAttribute('aria-label', label);
  kTriggerTimes.forEach((text, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = text;
    select.append(option);
  });
  select.value = String(value);
  select.addEventListener('change', () => onChange(select));
  return select;
}

function showLinks(links) {
  const body = el('miclink-rows');
  const ids = Object.keys(links).sort();
  body.replaceChildren();
  el('miclink-none').hidden = ids.length > 0;
  body.closest('table').hidden = ids.length === 0;
  for (const id of ids) {
    const link = links[id];
    const row = document.createElement('tr');
    row.dataset.id = id;
    cell(row, input(link.LinkName, 'Name', (box) => update(link, 'LinkName', box.value)));
    cell(row).textContent = link.MicrophoneModel;
    cell(row, input(link.MicrophoneIP, 'Microphone address', (box) => update(link, 'MicrophoneIP', box.value)));
    cell(row, triggerSelect(link.PresetTriggerTime, 'Trigger time',
      (select) => update(link, 'PresetTriggerTime', select.value)));
    cell(row, input(link.ReturnToPreset0Time, 'Return after (s)',
      (box) => update(link, 'ReturnToPreset0Time', box.value), 'number'));
    const presets = document.createElement('span');
    for (let n = 1; n <= kChannels; ++n) {
      const key = 'PresetBindingChannel' + n;
      const box = input(link[key], 'Channel ' + n + ' preset', (b) => update(link, key, b.value), 'number');
      box.className = 'miclink-preset';
      box.min = '0';
      presets.append(box);
    }
    cell(row, presets);
    const enable = input('', 'Enabled', (box) => update(link, 'LinkEnable', box.checked ? 1 : 0), 'checkbox');
    enable.checked = Number(link.LinkEnable) !== 0;
    cell(row, enable);
    const state = cell(row);
    state.className = 'miclink-state';
    state.textContent = link.MicrophoneConnected ? 'Connected' : 'Not connected';
    state.dataset.connected = link.MicrophoneConnected ? 'true' : 'false';
    body.append(row);
  }
}

async function refresh() {
  if (panel.why)
    return;
  const answer = await setting({ action: 'GetPTZLink', UVCID: page.uvcId });
  if (!answer)
    return;
  let links = {};
  try {
    links = answer.LinkList ? JSON.parse(answer.LinkList) : {};
  } catch (error) {
    say('miclink-status', 'The link list does not read', 'error');
  }
  panel.links = links;
  // Rebuilding the rows would take a field the user is typing in.
  if (!el('miclink-rows').contains(document.activeElement))
    showLinks(links);
}

const poll = every(kRefreshMs, refresh, { start: false });

async function addLink() {
  const name = el('miclink-name').value.trim();
  const address = el('miclink-address').value.trim();
  if (!name || !address) {
    say('miclink-status', 'A link needs a name and the microphone\'s address', 'error');
    return;
  }
  const link = {
    ID: 'L' + Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36),
    CameraID: page.uvcId,
    LinkName: name,
    MicrophoneModel: el('miclink-model').value,
    LinkType: 'USB',
    CameraIP: '',
    CameraAccount: '',
    CameraPassword: '',
    MicrophoneIP: address,
    PresetTriggerTime: Number(el('miclink-trigger').value),
    ReturnToPreset0Time: Number(el('miclink-return').value) || 0,
    LinkEnable: 1,
  };
  for (let n = 1; n <= kChannels; ++n)
    link['PresetBindingChannel' + n] = Number(el('miclink-channel' + n).value) || 0;
  if (await setting({ action: 'SetPTZLink', LinkInfomation: JSON.stringify(link) })) {
    await reload();
    say('miclink-status', 'Link "' + name + '" added');
  }
  poll.kick();
}

async function removeAll() {
  if (await setting({ action: 'ResetPTZLink', UVCID: page.uvcId })) {
    await reload();
    say('miclink-status', 'Links removed');
  }
  poll.kick();
}

function render() {
  panel.why = blocker({ idle: false });
  gate('miclink', panel.why);
  if (panel.why) {
    poll.stop();
    return;
  }
  if (panel.uvcId !== page.uvcId) {
    panel.uvcId = page.uvcId;
    poll.stop();
  }
  poll.start();
}

function start() {
  const models = el('miclink-model');
  for (const model of kModels) {
    const option = document.createElement('option');
    option.textContent = model;
    models.append(option);
  }
  el('miclink-trigger-cell').append(triggerSelect(0, 'Trigger time', () => {}));
  el('miclink-trigger-cell').firstChild.id = 'miclink-trigger';
  const channels = el('miclink-channels');
  for (let n = 1; n <= kChannels; ++n) {
    const box = input('0', 'Channel ' + n + ' preset', () => {}, 'number');
    box.id = 'miclink-channel' + n;
    box.className = 'miclink-preset';
    box.min = '0';
    channels.append(box);
  }
  el('miclink-add').addEventListener('click', addLink);
  el('miclink-remove').addEventListener('click', removeAll);
  watch(render);
}

start();
