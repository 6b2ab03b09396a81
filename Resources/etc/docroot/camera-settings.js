// The settings panel: the camera's settings page, raw camera commands,
// network settings, hot keys, usage statistics, the position and the
// factory reset, all through "/setting".

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '' };

function say(text, kind = 'ok') {
  const status = el('settings-status');
  status.textContent = text;
  status.dataset.state = kind;
}

// One "/setting" action; null for an empty answer, the text for HTML.
async function setting(params) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch('/setting?' + query, { cache: 'no-store', credentials: 'same-origin' });
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  const text = await response.text();
  if (text.trim() === '')
    return null;
  const type = response.headers.get('Content-Type') || '';
  return type.startsWith('application/json') ? JSON.parse(text) : text;
}

// Runs an action and reports a refusal; the answer when it succeeded.
async function run(params) {
  try {
    const answer = await setting(params);
    if (answer && typeof answer === 'object' && answer.Result === false) {
      say(params.action + ': ' + answer.Reason, 'error');
      return null;
    }
    return answer;
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
    return null;
  }
}

async function loadSettingsPage() {
  const answer = await run({ action: 'getallsetting' });
  const page = el('settings-page');
  if (typeof answer === 'string') {
    // The application's own markup of its settings page.
    page.innerHTML = answer;
    say('Settings page shown');
  } else {
    page.replaceChildren();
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
  } else if (control.type === 'checkbox') {
    value = control.checked ? 'true' : 'false';
  }
  if (!name)
    return;
  const answer = await run({ action: 'setsetting', parameter: name + ',' + value });
  el('settings-result').textContent = answer ? name + ': ' + answer.Reason : name + ': not applied';
  if (answer)
    say('Setting applied');
}

async function writeCommand() {
  const answer = await run({
    action: 'setcmd', cmdtype: el('cmd-channel').value, selector: el('cmd-selector').value,
    value: el('cmd-value').value, UVCID: panel.uvcId,
  });
  if (answer) {
    el('cmd-result').value = 'written';
    say('Command sent');
  }
}

async function readCommand() {
  const channel = el('cmd-channel').value;
  const params = { action: channel === 'HIDO' ? 'getoptionstrcmd' : 'getcmd', cmdtype: channel,
                   selector: el('cmd-selector').value, UVCID: panel.uvcId };
  const answer = await run(params);
  el('cmd-result').value = answer ? String(answer.Value) : '';
}

function showNetworkFields() {
  const fixed = el('net-mode').value === '0';
  for (const id of ['net-ip', 'net-subnet', 'net-gateway', 'net-dns'])
    el(id).disabled = !panel.enabled || !fixed;
}

async function readNetwork() {
  const answer = await run({ action: 'getip', UVCID: panel.uvcId });
  if (!answer)
    return;
  el('net-mode').value = String(answer.Mode);
  el('net-ip').value = answer.IP;
  el('net-subnet').value = answer.Subnet;
  el('net-gateway').value = answer.Gateway;
  el('net-dns').value = answer.DNS;
  showNetworkFields();
  say('Network settings read');
}

async function applyNetwork() {
  const answer = await run({
    action: 'setip', mode: el('net-mode').value, ip: el('net-ip').value, subnet: el('net-subnet').value,
    gateway: el('net-gateway').value, dns: el('net-dns').value,
  });
  if (answer) {
    await run({ action: 'checkip' });
    say('Network settings applied');
  }
}

async function readFlags() {
  const hotKey = await run({ action: 'gethotkey' });
  if (hotKey)
    el('hotkey-enable').checked = hotKey.Enable === 1;
  const usage = await run({ action: 'getallowusagedata' });
  if (usage)
    el('usage-enable').checked = usage.Agree === 1;
}

async function readPosition() {
  const answer = await run({ action: 'GetPTZPosition', UVCID: panel.uvcId });
  if (!answer)
    return;
  const [, pan, tilt, zoom] = answer.PTZPosition.split(',');
  el('position-result').value = `pan ${pan}, tilt ${tilt}, zoom ${zoom}`;
}

async function resetCamera() {
  if (!window.confirm('Reset the camera to its factory defaults?'))
    return;
  const answer = await run({
    action: 'resetdefault', reserveip: el('reset-keep-ip').checked ? '1' : '0',
    reservepw: el('reset-keep-pw').checked ? '1' : '0', UVCID: panel.uvcId,
  });
  if (answer)
    say('The camera was reset');
}

function setEnabled(enabled) {
  panel.enabled = enabled;
  for (const control of document.querySelectorAll('#settings button, #settings select, #settings input'))
    control.disabled = !enabled;
  showNetworkFields();
}

function start() {
  el('settings-load').addEventListener('click', loadSettingsPage);
  el('settings-page').addEventListener('change', applySetting);
  el('cmd-write').addEventListener('click', writeCommand);
  el('cmd-read').addEventListener('click', readCommand);
  el('net-mode').addEventListener('change', showNetworkFields);
  el('net-read').addEventListener('click', readNetwork);
  el('net-apply').addEventListener('click', applyNetwork);
  el('hotkey-enable').addEventListener('change', (event) =>
    run({ action: 'sethotkey', enable: event.target.checked ? '1' : '0' }));
  el('usage-enable').addEventListener('change', (event) =>
    run({ action: 'setallowusagedata', agree: event.target.checked ? '1' : '0' }));
  el('position-read').addEventListener('click', readPosition);
  el('reset-run').addEventListener('click', resetCamera);
  setEnabled(false);
  const follow = (detail) => {
    const changed = detail.uvcId !== panel.uvcId || detail.enabled !== panel.enabled;
    panel.uvcId = detail.uvcId;
    setEnabled(detail.enabled);
    if (changed && detail.enabled)
      readFlags();
  };
  document.addEventListener('orbicon:controls', (event) => follow(event.detail));
  // The page may have chosen its camera before this module ran.
  if (window.orbiconControls)
    follow(window.orbiconControls);
}

start();
