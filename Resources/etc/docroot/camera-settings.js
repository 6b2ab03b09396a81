// The settings panel: the camera's settings page, raw camera commands,
// network settings, hot keys, usage statistics, the position and the
// factory reset, all through "/setting".

import { blocker, call, el, gate, page, say, setDisabled, watch } from './orbicon.js';

const panel = { why: 'Connecting to Orbicon…', flagsFor: null };

// Runs an action; the outcome, its message shown unless it succeeded.
async function run(params, options) {
  const r = await call('/setting', params, options);
  if (!r.ok)
    say('settings-status', `${params.action}: ${r.message}`, 'error');
  return r;
}

// The application's markup has no labels: each control gets its row's title.
function labelSettingsPage(container) {
  for (const row of container.querySelectorAll('.SettingRow')) {
    const title = (row.querySelector('.SettingTitle') || {}).textContent || '';
    for (const control of row.querySelectorAll('input, select')) {
      if (control.labels && control.labels.length)
        continue;
      const suffix = control.type === 'checkbox' ? ' automatic' : control.type === 'text' ? ' value' : '';
      control.setAttribute('aria-label', title.trim() + suffix);
    }
  }
}

async function loadSettingsPage() {
  say('settings-status', 'Reading the settings page…');
  const r = await run({ action: 'getallsetting' }, { expectBody: true });
  const container = el('settings-page');
  if (r.ok && typeof r.answer === 'string') {
    // The application's own markup of its settings page.
    container.innerHTML = r.answer;
    labelSettingsPage(container);
    say('settings-status', 'Settings page shown');
  } else {
    container.replaceChildren();
  }
}

// One control of the settings page changed: the application applies it to
// its own control of that name, which writes the camera.
async function applySetting(event) {
  const control = event.target;
  let name = control.id;
  let value = control.value;
  if (control.type === 'range') {
    name = name.replace(/^slider_/, '');
  } else if (control.type === 'text' && name.startsWith('text_')) {
    name = name.replace(/^text_/, '');
    const slider = el('slider_' + name);
    if (slider)
      slider.value = value;
  } else if (control.type === 'checkbox') {
    value = control.checked ? 'true' : 'false';
  }
  if (!name)
    return;
  const r = await run({ action: 'setsetting', parameter: name + ',' + value });
  const reason = r.answer && r.answer.Reason ? r.answer.Reason : r.reason;
  say('settings-result', name + ': ' + reason, r.ok ? 'ok' : 'error');
  if (r.ok)
    say('settings-status', 'Setting applied');
}

async function writeCommand() {
  const r = await run({
    action: 'setcmd', cmdtype: el('cmd-channel').value, selector: el('cmd-selector').value,
    value: el('cmd-value').value, UVCID: page.uvcId,
  });
  el('cmd-result').value = r.ok ? 'written' : '';
  if (r.ok)
    say('settings-status', 'Command sent');
}

async function readCommand() {
  const channel = el('cmd-channel').value;
  const r = await run({ action: channel === 'HIDO' ? 'getoptionstrcmd' : 'getcmd', cmdtype: channel,
                        selector: el('cmd-selector').value, UVCID: page.uvcId });
  el('cmd-result').value = r.ok && r.answer ? String(r.answer.Value) : '';
  if (r.ok)
    say('settings-status', 'Value read');
}

function showNetworkFields() {
  const fixed = el('net-mode').value === '0';
  for (const id of ['net-ip', 'net-subnet', 'net-gateway', 'net-dns'])
    setDisabled(el(id), panel.why || (fixed ? '' : 'The address comes from the network (DHCP)'));
}

async function readNetwork() {
  const r = await run({ action: 'getip', UVCID: page.uvcId });
  if (!r.ok || !r.answer)
    return;
  el('net-mode').value = String(r.answer.Mode);
  el('net-ip').value = r.answer.IP;
  el('net-subnet').value = r.answer.Subnet;
  el('net-gateway').value = r.answer.Gateway;
  el('net-dns').value = r.answer.DNS;
  showNetworkFields();
  say('settings-status', 'Network settings read');
}

async function applyNetwork() {
  const r = await run({
    action: 'setip', mode: el('net-mode').value, ip: el('net-ip').value, subnet: el('net-subnet').value,
    gateway: el('net-gateway').value, dns: el('net-dns').value,
  });
  if (r.ok) {
    await run({ action: 'checkip' });
    say('settings-status', 'Network settings applied');
  }
}

async function readFlags() {
  const hotKey = await run({ action: 'gethotkey' });
  if (hotKey.ok && hotKey.answer)
    el('hotkey-enable').checked = hotKey.answer.Enable === 1;
  const usage = await run({ action: 'getallowusagedata' });
  if (usage.ok && usage.answer)
    el('usage-enable').checked = usage.answer.Agree === 1;
}

async function setFlag(action, params, done) {
  const r = await run({ action, ...params });
  if (r.ok)
    say('settings-status', done);
}

async function readPosition() {
  const r = await run({ action: 'GetPTZPosition', UVCID: page.uvcId });
  if (!r.ok || !r.answer)
    return;
  const [, pan, tilt, zoom] = String(r.answer.PTZPosition).split(',');
  el('position-result').value = `pan ${pan}, tilt ${tilt}, zoom ${zoom}`;
  say('settings-status', 'Position read');
}

async function resetCamera() {
  if (!window.confirm('Reset the camera to its factory defaults?'))
    return;
  const r = await run({
    action: 'resetdefault', reserveip: el('reset-keep-ip').checked ? '1' : '0',
    reservepw: el('reset-keep-pw').checked ? '1' : '0', UVCID: page.uvcId,
  });
  if (r.ok)
    say('settings-status', 'The camera was reset');
}

function render() {
  panel.why = blocker();
  gate('settings', panel.why);
  showNetworkFields();
  const key = page.uvcId;
  if (!panel.why && panel.flagsFor !== key) {
    panel.flagsFor = key;
    readFlags();
  }
}

el('settings-load').addEventListener('click', loadSettingsPage);
el('settings-page').addEventListener('change', applySetting);
el('cmd-write').addEventListener('click', writeCommand);
el('cmd-read').addEventListener('click', readCommand);
el('net-mode').addEventListener('change', showNetworkFields);
el('net-read').addEventListener('click', readNetwork);
el('net-apply').addEventListener('click', applyNetwork);
el('hotkey-enable').addEventListener('change', (event) =>
  setFlag('sethotkey', { enable: event.target.checked ? '1' : '0' },
          event.target.checked ? 'Number keys move the camera' : 'Number keys do not move the camera'));
el('usage-enable').addEventListener('change', (event) =>
  setFlag('setallowusagedata', { agree: event.target.checked ? '1' : '0' },
          event.target.checked ? 'Usage statistics are sent' : 'No usage statistics are sent'));
el('position-read').addEventListener('click', readPosition);
el('reset-run').addEventListener('click', resetCamera);
watch(render);
