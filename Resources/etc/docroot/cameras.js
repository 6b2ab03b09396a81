// The cameras panel: every attached camera with its model, id, state and
// firmware; choosing one makes it the camera every other panel acts on.

import { blocker, chooseCamera, el, page, say, setDisabled, showWhy, watch } from './orbicon.js';

const kStates = {
  Ready: 'Ready',
  Used: 'In use by another program',
  Updating: 'Updating its firmware',
};

function title(camera) {
  return camera.CameraName || camera.DevType || camera.UvcId;
}

let shown = '';

function render() {
  const list = el('camera-list');
  const why = blocker({ camera: false });
  const busyWhy = page.busy ? blocker() : '';
  // Rebuilt only when something shown changed: a rebuild loses the focus.
  const key = JSON.stringify([page.cameras, page.uvcId, why, busyWhy, page.owner]);
  if (key === shown)
    return;
  shown = key;
  const rows = page.cameras.map((camera) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.uvcid = camera.UvcId;
    button.setAttribute('aria-pressed', String(camera.UvcId === page.uvcId));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = title(camera);
    const detail = document.createElement('span');
    detail.className = 'detail';
    detail.textContent = [camera.DevType, 'id ' + camera.UvcId, camera.FwVer && 'firmware ' + camera.FwVer]
      .filter(Boolean).join(' · ');
    const state = document.createElement('span');
    state.className = 'camera-state';
    state.dataset.status = camera.Status;
    state.textContent = kStates[camera.Status] || camera.Status;
    button.append(name, detail, state);
    setDisabled(button, why || busyWhy);
    button.addEventListener('click', async () => {
      const r = await chooseCamera(camera.UvcId);
      say('cameras-status', r.ok ? `${title(camera)} chosen` : r.message, r.ok ? 'ok' : 'error');
    });
    const item = document.createElement('li');
    item.append(button);
    return item;
  });
  list.replaceChildren(...rows);
  el('no-cameras').hidden = !page.owner || page.cameras.length > 0;
  showWhy('cameras', why);
}

watch(render);
