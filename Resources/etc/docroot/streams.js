// The streams panel: the virtual camera fed from a network camera's RTSP
// address, the smart director over several sources, and keystone correction
// of the current camera, each with the answer Orbicon gave.

const el = (id) => document.getElementById(id);

function say(id, text, kind = 'ok') {
  const status = el(id);
  status.textContent = text;
  status.dataset.state = kind;
}

async function call(path, params) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch(path + '?' + query, { cache: 'no-store', credentials: 'same-origin' });
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  return response.json();
}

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

const reasons = {
  OK: 'Running',
  WRONG_ACCOUNT: 'The camera refused the account or password',
  INVALID_IP: 'No RTSP camera answers at this address',
  TIMEOUT: 'Orbicon did not answer in time',
  UPDATING: 'A firmware update runs; try again afterwards',
  ERROR_PARAMETERS: 'A field holds a character that cannot be sent',
};

function explain(answer) {
  const reason = answer && answer.Reason ? answer.Reason : '';
  return `${reason}: ${reasons[reason] || 'Not started'}`;
}

async function startVirtualStream() {
  const model = el('vs-model').value.trim();
  const values = { Address: el('vs-address').value.trim(), Account: el('vs-account').value, Password: el('vs-password').value };
  const problem = fieldProblem(values, [',']);
  if (!model || !values.Address) {
    say('vs-status', 'Give the camera model and its address', 'error');
    return;
  }
  if (problem) {
    say('vs-status', problem, 'error');
    return;
  }
  say('vs-status', 'Starting…');
  try {
    const answer = await call('/list', { action: 'startvc', name: model, ip: values.Address, id: values.Account, pw: values.Password });
    say('vs-status', explain(answer), answer && answer.Result === true ? 'ok' : 'error');
  } catch (error) {
    say('vs-status', 'Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function stopVirtualStream() {
  try {
    const answer = await call('/list', { action: 'stopvc', name: el('vs-model').value.trim() || 'NONE' });
    say('vs-status', answer && answer.Result === true ? 'Stopped' : explain(answer), answer && answer.Result === true ? 'ok' : 'error');
  } catch (error) {
    say('vs-status', 'Orbicon does not answer (' + error.message + ')', 'error');
  }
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
  try {
    const answer = await call('/video', params);
    say('sd-status', answer && answer.Result === true ? `Running with ${n} source${n > 1 ? 's' : ''}` : explain(answer),
        answer && answer.Result === true ? 'ok' : 'error');
  } catch (error) {
    say('sd-status', 'Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function stopDirector() {
  try {
    const answer = await call('/video', { action: 'stopsd' });
    say('sd-status', answer && answer.Result === true ? 'Stopped' : explain(answer), answer && answer.Result === true ? 'ok' : 'error');
  } catch (error) {
    say('sd-status', 'Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function keystone(on) {
  try {
    const answer = await call('/video', { action: on ? 'startksc' : 'stopksc' });
    if (!answer || answer.Result !== true) {
      say('ksc-status', explain(answer), 'error');
      return;
    }
    if (!on) {
      say('ksc-status', 'Off');
      return;
    }
    // "<id>,<automatic>,<vertices>", or "FAIL".
    const status = String(answer.Status || '');
    const first = status.indexOf(',');
    const second = first < 0 ? -1 : status.indexOf(',', first + 1);
    if (second < 0) {
      say('ksc-status', 'This camera has no keystone correction', 'error');
      return;
    }
    const automatic = status.slice(first + 1, second) === '1';
    say('ksc-status', `On (${automatic ? 'automatic' : 'manual'} corners ${status.slice(second + 1)})`);
  } catch (error) {
    say('ksc-status', 'Orbicon does not answer (' + error.message + ')', 'error');
  }
}

function start() {
  el('vs-start').addEventListener('click', startVirtualStream);
  el('vs-stop').addEventListener('click', stopVirtualStream);
  el('sd-start').addEventListener('click', startDirector);
  el('sd-stop').addEventListener('click', stopDirector);
  el('ksc-on').addEventListener('click', () => keystone(true));
  el('ksc-off').addEventListener('click', () => keystone(false));
  // The director's first source and the keystone follow the current camera.
  const followControls = (detail) => {
    for (const id of ['sd-start', 'sd-stop', 'ksc-on', 'ksc-off'])
      el(id).disabled = !detail.enabled;
    const first = document.querySelector('#sd-sources .sd-address');
    if (first && !first.value && detail.uvcId)
      first.value = detail.uvcId;
  };
  followControls({ enabled: false, uvcId: '' });
  document.addEventListener('orbicon:controls', (event) => followControls(event.detail));
  if (window.orbiconControls)
    followControls(window.orbiconControls);
}

start();
