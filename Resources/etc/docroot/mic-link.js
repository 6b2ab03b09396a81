// The microphone-link panel: the links of the page's camera (a ceiling
// microphone's channels recall the camera's presets), with their connection
// state; add, edit, enable and remove them through the "/setting" link actions.

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '', timer: 0, links: {} };
const kRefreshMs = 2000;
const kChannels = 8;
const kModels = ['Shure (MXA310/710/910)', 'Sennheiser (TCC2)', 'Yamaha RM-CG', 'Yamaha RM-TT', 'Yamaha RM-CR',
  'Yamaha RM-W Series', 'BMA360', 'ATND1061', 'nureva HDL300'];
const kTriggerTimes = ['0.5 s', '1 s', '2 s', '3 s', '4 s', '5 s'];

function say(text, kind = 'ok') {
  const status = el('miclink-status');
  status.textContent = text;
  status.dataset.state = kind;
}

// One "/setting" action; its JSON answer, null when it refused or failed.
async function setting(params) {
  try {
    const query = new URLSearchParams(params).toString();
    const response = await fetch('/setting?' + query, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok)
      throw new Error('HTTP ' + response.status);
    const text = await response.text();
    const answer = text.trim() === '' ? null : JSON.parse(text);
    if (!answer || answer.Result === false) {
      say(params.action + ': ' + (answer ? answer.Reason : 'no answer'), 'error');
      return null;
    }
    return answer;
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
    return null;
  }
}

// The engine takes the store's links of the camera again.
function reload() {
  return setting({ action: 'ReloadPTZLink', UVCID: panel.uvcId });
}

async function update(link, field, value) {
  const answer = await setting({ action: 'UpdatePTZLink', UpdateID: link.ID, UpdateCameraID: link.CameraID,
    UpdateField: field, UpdateValue: String(value) });
  if (answer) {
    await reload();
    say(link.LinkName + ': ' + field + ' changed');
  }
  refresh();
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
  clearTimeout(panel.timer);
  if (!panel.enabled)
    return;
  const answer = await setting({ action: 'GetPTZLink', UVCID: panel.uvcId });
  if (answer) {
    let links = {};
    try {
      links = answer.LinkList ? JSON.parse(answer.LinkList) : {};
    } catch (error) {
      say('The link list does not read', 'error');
    }
    panel.links = links;
    // Rebuilding the rows would take a field the user is typing in.
    if (!el('miclink').contains(document.activeElement) || document.activeElement === document.body)
      showLinks(links);
  }
  if (panel.enabled)
    panel.timer = setTimeout(refresh, kRefreshMs);
}

async function addLink() {
  const name = el('miclink-name').value.trim();
  const address = el('miclink-address').value.trim();
  if (!name || !address) {
    say('A link needs a name and the microphone\'s address', 'error');
    return;
  }
  const link = {
    ID: 'L' + Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36),
    CameraID: panel.uvcId,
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
    say('Link "' + name + '" added');
  }
  refresh();
}

async function removeAll() {
  if (await setting({ action: 'ResetPTZLink', UVCID: panel.uvcId })) {
    await reload();
    say('Links removed');
  }
  refresh();
}

function setEnabled(enabled) {
  panel.enabled = enabled;
  for (const control of el('miclink').querySelectorAll('button, input, select'))
    control.disabled = !enabled;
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
  setEnabled(false);
  const follow = (detail) => {
    const changed = detail.uvcId !== panel.uvcId || detail.enabled !== panel.enabled;
    panel.uvcId = detail.uvcId;
    setEnabled(detail.enabled);
    if (changed)
      refresh();
  };
  document.addEventListener('orbicon:controls', (event) => follow(event.detail));
  if (window.orbiconControls)
    follow(window.orbiconControls);
}

start();
