// The streams panel: the virtual camera fed from a network camera's RTSP
// address, the smart director over several sources, and keystone correction
// of the current camera, each with the answer Orbicon gave, and the mode
// the camera's stream is in now.

import { blocker, call, el, gate, page, report, say, setDisabled, watch } from './orbicon.js';

const panel = { why: 'Connecting to Orbicon…', modeFor: null };

const kModes = {
  0: 'Camera picture',
  1: 'Virtual stream',
  2: 'Smart gallery',
  3: 'Keystone correction',
  4: 'Smart director',
};

// Texts the command texts cannot carry: they are joined with "," (and the
// smart director's source fields with ":").
function fieldProblem(values, separators) {
  for (const [name, value] of Object.entries(values)) {
    for (const s of separators) {
      if (value.includes(s))
        return `${name} cannot hold "${s}"`;
    }
  }
  return '';
}

async function readMode() {
  const r = await call('/list', { action: 'getmode' });
  if (!r.ok) {
    el('stream-mode').value = r.message;
    return;
  }
  const mode = r.answer ? Number(r.answer.Mode) : NaN;
  const source = r.answer && r.answer.IpAddress ? ` from ${r.answer.IpAddress}` : '';
  el('stream-mode').value = mode in kModes ? kModes[mode] + (mode === 1 || mode === 4 ? source : '') : 'Unknown';
}

async function startVirtualStream() {
  const model = el('vs-model').value.trim();
  const values = { Address: el('vs-address').value.trim(), Account: el('vs-account').value, Password: el('vs-password').value };
  if (!model || !values.Address) {
    say('vs-status', 'Give the camera model and its address', 'error');
    return;
  }
  const problem = fieldProblem({ Model: model, ...values }, [',']);
  if (problem) {
    say('vs-status', problem, 'error');
    return;
  }
  say('vs-status', 'Starting…');
  const r = await call('/list', { action: 'startvc', name: model, ip: values.Address, id: values.Account, pw: values.Password },
                       { expectBody: true });
  report('vs-status', r, 'Running (OK)');
  readMode();
}

async function stopVirtualStream() {
  const r = await call('/list', { action: 'stopvc', name: el('vs-model').value.trim() || 'NONE' }, { expectBody: true });
  report('vs-status', r, 'Stopped');
  readMode();
}

async function startDirector() {
  const params = { action: 'startsd', layout: el('sd-layout').value };
  let n = 0;
  for (const row of document.querySelectorAll('#sd-sources .sd-source')) {
    const address = row.querySelector('.sd-address').value.trim();
    if (!address)
      continue;
    const account = row.querySelector('.sd-account').value;
    const password = row.querySelector('.sd-password').value;
    const problem = fieldProblem({ Address: address, Account: account, Password: password }, [',', ':']);
    if (problem) {
      say('sd-status', problem, 'error');
      return;
    }
    n += 1;
    params['device' + n] = [address, account, password].join(',');
  }
  if (n === 0) {
    say('sd-status', 'Give at least one source', 'error');
    return;
  }
  const r = await call('/video', params, { expectBody: true });
  report('sd-status', r, `Running with ${n} source${n > 1 ? 's' : ''}`);
  readMode();
}

async function stopDirector() {
  const r = await call('/video', { action: 'stopsd' }, { expectBody: true });
  report('sd-status', r, 'Stopped');
  readMode();
}

async function keystone(on) {
  const r = await call('/video', { action: on ? 'startksc' : 'stopksc' }, { expectBody: true });
  if (!r.ok) {
    say('ksc-status', r);
  } else if (!on) {
    say('ksc-status', 'Off');
  } else {
    // "<id>,<automatic>,<vertices>", or "FAIL".
    const status = String(r.answer.Status || '');
    const first = status.indexOf(',');
    const second = first < 0 ? -1 : status.indexOf(',', first + 1);
    if (second < 0) {
      say('ksc-status', 'This camera has no keystone correction (FAIL)', 'error');
    } else {
      const automatic = status.slice(first + 1, second) === '1';
      say('ksc-status', `On (${automatic ? 'automatic' : 'manual'} corners ${status.slice(second + 1)})`);
    }
  }
  readMode();
}

function render() {
  panel.why = blocker({ camera: false });
  gate('streams', panel.why);
  // The keystone acts on the current camera.
  const cameraWhy = blocker();
  for (const id of ['ksc-on', 'ksc-off'])
    setDisabled(el(id), panel.why || cameraWhy);
  // The director's first source is the current camera until another is given.
  const first = document.querySelector('#sd-sources .sd-address');
  if (first && !first.value && page.uvcId)
    first.value = page.uvcId;
  if (!panel.why && panel.modeFor !== page.uvcId) {
    panel.modeFor = page.uvcId;
    readMode();
  }
}

el('vs-start').addEventListener('click', startVirtualStream);
el('vs-stop').addEventListener('click', stopVirtualStream);
el('sd-start').addEventListener('click', startDirector);
el('sd-stop').addEventListener('click', stopDirector);
el('ksc-on').addEventListener('click', () => keystone(true));
el('ksc-off').addEventListener('click', () => keystone(false));
el('stream-mode-read').addEventListener('click', readMode);
watch(render);
