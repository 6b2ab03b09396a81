// The page's language: the choice goes to the application ("/setting"
// setweblanguage, kept with the virtual camera's settings) and to this
// browser, and the page's own words are shown in it. Texts the devices or
// the application send (setting names, models) stay as they come.

import { call, el, say } from './orbicon.js';

const kStoreKey = 'orbicon-language';
const kLanguages = { EN: 'en', JP: 'ja', SC: 'zh-Hans', TC: 'zh-Hant' };
const kColumn = { JP: 0, SC: 1, TC: 2 };

// English -> [Japanese, Simplified Chinese, Traditional Chinese].
const kWords = {
  'Orbicon does not answer': ['Orbicon が応答しません', 'Orbicon 无响应', 'Orbicon 無回應'],
  'Connecting…': ['接続中…', '正在连接…', '連線中…'],
  'Working': ['動作中', '运行中', '運作中'],
  'In use on another page': ['別のページで使用中', '正在其他页面使用', '正在其他頁面使用'],
  'Language': ['言語', '语言', '語言'],
  'Language set': ['言語を設定しました', '语言已设置', '語言已設定'],
  'Panels': ['パネル', '面板', '面板'],
  'Cameras': ['カメラ', '摄像机', '攝影機'],
  'Live preview': ['ライブプレビュー', '实时预览', '即時預覽'],
  'Move': ['移動', '移动', '移動'],
  'Presets': ['プリセット', '预置位', '預置位'],
  'Streams': ['ストリーム', '视频流', '串流'],
  'Audio': ['オーディオ', '音频', '音訊'],
  'Settings': ['設定', '设置', '設定'],
  'Camera settings': ['カメラ設定', '摄像机设置', '攝影機設定'],
  'Microphone links': ['マイク連携', '麦克风联动', '麥克風連動'],
  'Network devices': ['ネットワーク機器', '网络设备', '網路裝置'],
  'Diagnostics': ['診断', '诊断', '診斷'],
  'Firmware': ['ファームウェア', '固件', '韌體'],
  'No camera is attached.': ['カメラが接続されていません。', '未连接摄像机。', '未連接攝影機。'],
  'Start': ['開始', '开始', '開始'],
  'Stop': ['停止', '停止', '停止'],
  'Stopped': ['停止しました', '已停止', '已停止'],
  'Live': ['ライブ', '实时', '即時'],
  'Done': ['完了', '完成', '完成'],
  'Quality': ['画質', '画质', '畫質'],
  'Low (640 x 360)': ['低 (640 x 360)', '低 (640 x 360)', '低 (640 x 360)'],
  'Medium (1280 x 720)': ['中 (1280 x 720)', '中 (1280 x 720)', '中 (1280 x 720)'],
  'High (1920 x 1080)': ['高 (1920 x 1080)', '高 (1920 x 1080)', '高 (1920 x 1080)'],
  'No picture: start the video': ['映像なし：ビデオを開始してください', '无画面：请开始视频', '無畫面：請開始視訊'],
  'Picture size': ['画像サイズ', '画面尺寸', '畫面尺寸'],
  'Live picture of the camera': ['カメラのライブ映像', '摄像机实时画面', '攝影機即時畫面'],
  'Hold a button or an arrow key to move the camera; let go to stop. + and − zoom, the digits 0 to 9 recall the presets.': [
    'ボタンか矢印キーを押している間カメラが動き、離すと止まります。+ と − でズーム、数字キー 0〜9 でプリセットを呼び出します。',
    '按住按钮或方向键移动摄像机，松开即停止。+ 和 − 缩放，数字键 0 至 9 调用预置位。',
    '按住按鈕或方向鍵移動攝影機，放開即停止。+ 和 − 縮放，數字鍵 0 至 9 呼叫預置位。'],
  'Up left': ['左上', '左上', '左上'],
  'Up': ['上', '上', '上'],
  'Up right': ['右上', '右上', '右上'],
  'Left': ['左', '左', '左'],
  'Right': ['右', '右', '右'],
  'Down left': ['左下', '左下', '左下'],
  'Down': ['下', '下', '下'],
  'Down right': ['右下', '右下', '右下'],
  'Zoom out': ['ズームアウト', '缩小', '縮小'],
  'Zoom': ['ズーム', '变焦', '變焦'],
  'Zoom in': ['ズームイン', '放大', '放大'],
  'Preset': ['プリセット', '预置位', '預置位'],
  'Store': ['保存', '保存', '儲存'],
  'Recall': ['呼び出し', '调用', '呼叫'],
  'Clear': ['削除', '清除', '清除'],
  'Show the pictures': ['画像を表示', '显示图片', '顯示圖片'],
  'Now': ['現在', '当前', '目前'],
  'Read again': ['再読み込み', '重新读取', '重新讀取'],
  'Virtual stream from a network camera': ['ネットワークカメラからの仮想ストリーム', '来自网络摄像机的虚拟视频流',
                                           '來自網路攝影機的虛擬串流'],
  'Model': ['機種', '型号', '型號'],
  'Address': ['アドレス', '地址', '位址'],
  'Account': ['アカウント', '账户', '帳戶'],
  'Password': ['パスワード', '密码', '密碼'],
  'Smart director': ['スマートディレクター', '智能导播', '智慧導播'],
  'A USB camera is given by its UVC id with no account; a network camera by its address.': [
    'USB カメラは UVC ID で（アカウント不要）、ネットワークカメラはアドレスで指定します。',
    'USB 摄像机用 UVC ID 指定（无需账户），网络摄像机用地址指定。',
    'USB 攝影機以 UVC ID 指定（無需帳戶），網路攝影機以位址指定。'],
  'Layout': ['レイアウト', '布局', '版面配置'],
  'Side by side': ['左右に並べる', '并排', '並排'],
  'Picture in picture, top left': ['ピクチャーインピクチャー（左上）', '画中画（左上）', '子母畫面（左上）'],
  'Picture in picture, top right': ['ピクチャーインピクチャー（右上）', '画中画（右上）', '子母畫面（右上）'],
  'Picture in picture, bottom left': ['ピクチャーインピクチャー（左下）', '画中画（左下）', '子母畫面（左下）'],
  'Picture in picture, bottom right': ['ピクチャーインピクチャー（右下）', '画中画（右下）', '子母畫面（右下）'],
  'Stacked, top': ['重ねる（上）', '堆叠（上）', '堆疊（上）'],
  'Stacked, bottom': ['重ねる（下）', '堆叠（下）', '堆疊（下）'],
  'Stacked, left': ['重ねる（左）', '堆叠（左）', '堆疊（左）'],
  'Stacked, right': ['重ねる（右）', '堆叠（右）', '堆疊（右）'],
  'Keystone correction': ['台形補正', '梯形校正', '梯形校正'],
  'On': ['オン', '开', '開'],
  'Off': ['オフ', '关', '關'],
  'Speaker volume': ['スピーカー音量', '扬声器音量', '揚聲器音量'],
  'Speaker volume value': ['スピーカー音量の値', '扬声器音量值', '揚聲器音量值'],
  'Speaker muted': ['スピーカーミュート', '扬声器静音', '揚聲器靜音'],
  'Microphone muted': ['マイクミュート', '麦克风静音', '麥克風靜音'],
  'Speaker source': ['スピーカー出力先', '扬声器输出', '揚聲器輸出'],
  'Play the sound through': ['音声の出力先', '声音输出到', '聲音輸出到'],
  'Apply': ['適用', '应用', '套用'],
  'Audio test': ['オーディオテスト', '音频测试', '音訊測試'],
  'Record': ['録音', '录音', '錄音'],
  'Stop recording': ['録音停止', '停止录音', '停止錄音'],
  'Play': ['再生', '播放', '播放'],
  'Stop playing': ['再生停止', '停止播放', '停止播放'],
  'Settings page': ['設定ページ', '设置页面', '設定頁面'],
  'Show the settings page': ['設定ページを表示', '显示设置页面', '顯示設定頁面'],
  'Camera command': ['カメラコマンド', '摄像机命令', '攝影機命令'],
  'Channel': ['チャンネル', '通道', '通道'],
  'Selector': ['セレクター', '选择器', '選擇器'],
  'Value': ['値', '值', '值'],
  'Write': ['書き込み', '写入', '寫入'],
  'Read': ['読み取り', '读取', '讀取'],
  'Command result': ['コマンド結果', '命令结果', '命令結果'],
  'Network': ['ネットワーク', '网络', '網路'],
  'Automatic (DHCP)': ['自動 (DHCP)', '自动 (DHCP)', '自動 (DHCP)'],
  'Fixed': ['固定', '固定', '固定'],
  'Mask': ['サブネットマスク', '子网掩码', '子網路遮罩'],
  'Gateway': ['ゲートウェイ', '网关', '閘道'],
  'Application': ['アプリケーション', '应用程序', '應用程式'],
  'Number keys move the camera': ['数字キーでカメラを動かす', '数字键移动摄像机', '數字鍵移動攝影機'],
  'Send usage statistics': ['利用統計を送信', '发送使用统计', '傳送使用統計'],
  'Position': ['位置', '位置', '位置'],
  'Read the position': ['位置を読み取る', '读取位置', '讀取位置'],
  'Factory defaults': ['工場出荷時設定', '出厂设置', '原廠設定'],
  'Keep the network address': ['ネットワークアドレスを保持', '保留网络地址', '保留網路位址'],
  'Keep the password': ['パスワードを保持', '保留密码', '保留密碼'],
  'Reset the camera': ['カメラをリセット', '重置摄像机', '重設攝影機'],
  "A ceiling microphone's channel recalls the camera preset bound to it while someone speaks there.": [
    '天井マイクのチャンネルで誰かが話すと、そのチャンネルに割り当てたカメラのプリセットを呼び出します。',
    '有人在吸顶麦克风的某个通道讲话时，调用绑定到该通道的摄像机预置位。',
    '有人在吸頂麥克風的某個通道講話時，呼叫綁定到該通道的攝影機預置位。'],
  'Name': ['名前', '名称', '名稱'],
  'Trigger time': ['トリガー時間', '触发时间', '觸發時間'],
  'Return after (s)': ['復帰までの秒数', '返回前秒数', '返回前秒數'],
  'Channel presets 1-8': ['チャンネル 1〜8 のプリセット', '通道 1-8 预置位', '通道 1-8 預置位'],
  'Enabled': ['有効', '启用', '啟用'],
  'State': ['状態', '状态', '狀態'],
  'Connected': ['接続済み', '已连接', '已連接'],
  'Not connected': ['未接続', '未连接', '未連接'],
  'No link for this camera.': ['このカメラの連携はありません。', '此摄像机没有联动。', '此攝影機沒有連動。'],
  'New link': ['新しい連携', '新建联动', '新增連動'],
  'Microphone address': ['マイクのアドレス', '麦克风地址', '麥克風位址'],
  'Add the link': ['連携を追加', '添加联动', '新增連動'],
  'Remove all links of this camera': ['このカメラの連携をすべて削除', '删除此摄像机的所有联动', '刪除此攝影機的所有連動'],
  "Network cameras and speakerphones of the maker on this computer's network.": [
    'このコンピューターのネットワーク上にあるメーカーのネットワークカメラとスピーカーフォン。',
    '本机网络上该厂商的网络摄像机和扬声器电话。',
    '本機網路上該廠商的網路攝影機和揚聲器電話。'],
  'Scan the network': ['ネットワークを検索', '扫描网络', '掃描網路'],
  'Stop the scan': ['検索を停止', '停止扫描', '停止掃描'],
  'Kind': ['種類', '类型', '類型'],
  'Use': ['使用', '使用', '使用'],
  'Use as virtual stream': ['仮想ストリームに使う', '用作虚拟视频流', '用作虛擬串流'],
  'No network device has answered.': ['応答したネットワーク機器はありません。', '没有网络设备应答。', '沒有網路裝置回應。'],
  'Management server': ['管理サーバー', '管理服务器', '管理伺服器'],
  'Only the management server paired here may connect to Orbicon and drive its cameras; invitations from any other are refused.': [
    'ここでペアリングした管理サーバーだけが Orbicon に接続してカメラを操作できます。ほかのサーバーからの招待は拒否されます。',
    '只有在此配对的管理服务器才能连接 Orbicon 并操控其摄像机；其他服务器的邀请会被拒绝。',
    '只有在此配對的管理伺服器才能連線 Orbicon 並操控其攝影機；其他伺服器的邀請會被拒絕。'],
  'Paired server': ['ペアリング済みのサーバー', '已配对的服务器', '已配對的伺服器'],
  'No server is paired.': ['ペアリングしたサーバーはありません。', '尚未配对服务器。', '尚未配對伺服器。'],
  'No server is paired': ['ペアリングしたサーバーはありません', '尚未配对服务器', '尚未配對伺服器'],
  'Remove the pairing': ['ペアリングを解除', '解除配对', '解除配對'],
  'Server address': ['サーバーのアドレス', '服务器地址', '伺服器位址'],
  'Pair': ['ペアリング', '配对', '配對'],
  'Pairing code': ['ペアリングコード', '配对码', '配對碼'],
  'Type the pairing code': ['ペアリングコードを入力', '输入配对码', '輸入配對碼'],
  'Confirm': ['確定', '确认', '確認'],
  'Cancel': ['キャンセル', '取消', '取消'],
  'Refused invitations': ['拒否した招待', '已拒绝的邀请', '已拒絕的邀請'],
  'Sender': ['送信元', '发送方', '傳送端'],
  'Time': ['時刻', '时间', '時間'],
  'Pair with this server': ['このサーバーとペアリング', '与此服务器配对', '與此伺服器配對'],
  'No unpaired server has asked to connect.': ['ペアリングしていないサーバーからの接続要求はありません。',
                                               '没有未配对的服务器请求连接。', '沒有未配對的伺服器要求連線。'],
  'Type the pairing code shown here to confirm the pairing': ['ここに表示されたペアリングコードを入力して確定してください',
                                                              '请输入此处显示的配对码以确认配对',
                                                              '請輸入此處顯示的配對碼以確認配對'],
  'The server is paired': ['サーバーとペアリングしました', '服务器已配对', '伺服器已配對'],
  'Pairing cancelled': ['ペアリングを取り消しました', '已取消配对', '已取消配對'],
  'The pairing is removed': ['ペアリングを解除しました', '已解除配对', '已解除配對'],
  'The pairing could not be read: ': ['ペアリングを読み取れませんでした：', '无法读取配对：', '無法讀取配對：'],
  'That is not the address of a server': ['サーバーのアドレスではありません', '这不是服务器的地址', '這不是伺服器的位址'],
  'The pairing code is not the one shown': ['表示されたペアリングコードと違います', '配对码与显示的不一致', '配對碼與顯示的不一致'],
  'No pairing is waiting; start it again': ['待機中のペアリングはありません。もう一度始めてください', '没有等待中的配对，请重新开始',
                                            '沒有等待中的配對，請重新開始'],
  'Device status': ['機器の状態', '设备状态', '裝置狀態'],
  'Attached': ['接続中の機器', '已连接设备', '已連接裝置'],
  'Download the troubleshooting bundle': ['トラブルシューティング情報をダウンロード', '下载故障排除包', '下載疑難排解套件'],
  'Installed': ['インストール済み', '已安装', '已安裝'],
  'Offered': ['提供中', '可用版本', '可用版本'],
  'Update to the offered version': ['提供中のバージョンに更新', '更新到可用版本', '更新到可用版本'],
  'Firmware file': ['ファームウェアファイル', '固件文件', '韌體檔案'],
  'Update from the file': ['ファイルから更新', '从文件更新', '從檔案更新'],
  'Update progress': ['更新の進行状況', '更新进度', '更新進度'],
  'Update progress in per cent': ['更新の進行状況（%）', '更新进度（%）', '更新進度（%）'],
  'Result': ['結果', '结果', '結果'],
  'Access from other computers': ['他のコンピューターからのアクセス', '来自其他计算机的访问', '來自其他電腦的存取'],
  "When this is off, only this computer can open this page. When it is on, other computers on the network can open it at this computer's address after logging in with the key below: whoever has the key can move the cameras, see their pictures and change their settings.": [
    'オフのときは、このコンピューターだけがこのページを開けます。オンのときは、ネットワーク上の他のコンピューターもこのコンピューターのアドレスでこのページを開き、下のキーでログインして使えます。キーを知っている人は誰でもカメラを動かし、映像を見て、設定を変えられます。',
    '关闭时，只有本机可以打开此页面。开启时，网络上的其他计算机可以通过本机地址打开此页面，并用下面的密钥登录：任何拥有该密钥的人都能移动摄像机、查看画面并更改设置。',
    '關閉時，只有本機可以開啟此頁面。開啟時，網路上的其他電腦可以透過本機位址開啟此頁面，並以下方的金鑰登入：任何擁有此金鑰的人都能移動攝影機、觀看畫面並變更設定。'],
  'Let other computers open this page': ['他のコンピューターにこのページを開くことを許可', '允许其他计算机打开此页面', '允許其他電腦開啟此頁面'],
  'Login key': ['ログインキー', '登录密钥', '登入金鑰'],
  "This computer's address": ['このコンピューターのアドレス', '本机地址', '本機位址'],
  'Renew the key': ['キーを更新', '更新密钥', '更新金鑰'],
  'No network address now': ['現在ネットワークアドレスがありません', '当前没有网络地址', '目前沒有網路位址'],
  'Other computers can open this page with the key': ['他のコンピューターはキーでこのページを開けます', '其他计算机可以用密钥打开此页面', '其他電腦可以用金鑰開啟此頁面'],
  'Only this computer can open this page': ['このコンピューターだけがこのページを開けます', '只有本机可以打开此页面', '只有本機可以開啟此頁面'],
  'New key made: the old key no longer logs in': ['新しいキーを作成しました。古いキーではログインできません', '已生成新密钥：旧密钥不能再登录', '已產生新金鑰：舊金鑰無法再登入'],
  'Ready': ['準備完了', '就绪', '就緒'],
  'The video is not running': ['ビデオは停止中です', '视频未运行', '視訊未執行'],
  'Start the video first': ['先にビデオを開始してください', '请先开始视频', '請先開始視訊'],
  'Camera picture': ['カメラ映像', '摄像机画面', '攝影機畫面'],
  'Status picture read': ['ステータス画像を読み込みました', '已读取状态图片', '已讀取狀態圖片'],
  'No status picture for this camera': ['このカメラにはステータス画像がありません', '此摄像机没有状态图片', '此攝影機沒有狀態圖片'],
  'not known yet': ['まだ不明', '尚不知道', '尚不知道'],
  'No scan is running': ['スキャンは実行されていません', '没有正在进行的扫描', '沒有正在進行的掃描'],
  'The address comes from the network (DHCP)': ['アドレスはネットワークから取得されます (DHCP)', '地址由网络分配 (DHCP)', '位址由網路分配 (DHCP)'],
  'Not supported by this camera': ['このカメラは対応していません', '此摄像机不支持', '此攝影機不支援'],
  'Linked': ['連携中', '已联动', '已連動'],
  'Not linked': ['未連携', '未联动', '未連動'],
  "Reading the settings page…": ["設定ページを読み込み中…", "正在读取设置页面…", "正在讀取設定頁面…"],
  "Settings page shown": ["設定ページを表示しました", "已显示设置页面", "已顯示設定頁面"],
  "Setting applied": ["設定を適用しました", "设置已应用", "設定已套用"],
  "Command sent": ["コマンドを送信しました", "命令已发送", "命令已傳送"],
  "Value read": ["値を読み取りました", "已读取数值", "已讀取數值"],
  "Network settings read": ["ネットワーク設定を読み取りました", "已读取网络设置", "已讀取網路設定"],
  "Network settings applied": ["ネットワーク設定を適用しました", "网络设置已应用", "網路設定已套用"],
  "Position read": ["位置を読み取りました", "已读取位置", "已讀取位置"],
  "The camera was reset": ["カメラをリセットしました", "摄像机已重置", "攝影機已重設"],
  "Number keys do not move the camera": ["数字キーではカメラを動かしません", "数字键不移动摄像机", "數字鍵不移動攝影機"],
  "Usage statistics are sent": ["利用統計を送信します", "发送使用统计", "傳送使用統計"],
  "No usage statistics are sent": ["利用統計は送信しません", "不发送使用统计", "不傳送使用統計"],
  "In use by another program": ["別のプログラムが使用中", "正被其他程序使用", "正被其他程式使用"],
  "Updating its firmware": ["ファームウェア更新中", "正在更新固件", "正在更新韌體"],
  "Updating": ["更新中", "正在更新", "正在更新"],
  "Choose a firmware file first": ["先にファームウェアファイルを選んでください", "请先选择固件文件", "請先選擇韌體檔案"],
  "Sending the file…": ["ファイルを送信中…", "正在发送文件…", "正在傳送檔案…"],
  "No camera is attached": ["カメラが接続されていません", "未连接摄像机", "未連接攝影機"],
  "Success": ["成功", "成功", "成功"],
  "The video is running": ["ビデオ再生中", "视频正在运行", "視訊正在執行"],
  "Paused while the page is hidden": ["ページが非表示の間は一時停止中", "页面隐藏期间已暂停", "頁面隱藏期間已暫停"],
  "The link list does not read": ["連携の一覧を読み取れません", "无法读取联动列表", "無法讀取連動清單"],
  "A link needs a name and the microphone's address": ["連携には名前とマイクのアドレスが必要です", "联动需要名称和麦克风地址", "連動需要名稱和麥克風位址"],
  "Links removed": ["連携を削除しました", "已删除联动", "已刪除連動"],
  "Camera": ["カメラ", "摄像机", "攝影機"],
  "Speakerphone": ["スピーカーフォン", "扬声器电话", "揚聲器電話"],
  "Scanning…": ["スキャン中…", "正在扫描…", "正在掃描…"],
  "The scan is running": ["スキャン実行中", "正在扫描", "正在掃描"],
  "Orbicon is busy with a firmware update; try again when it has ended": ["Orbicon はファームウェア更新中です。終了後にもう一度お試しください", "Orbicon 正在更新固件；结束后请重试", "Orbicon 正在更新韌體；結束後請重試"],
  "The device did not answer in time": ["デバイスが時間内に応答しませんでした", "设备未及时响应", "裝置未及時回應"],
  "A value holds a character Orbicon cannot pass on (such as \",\")": ["値に Orbicon が渡せない文字（「,」など）が含まれています", "某个值包含 Orbicon 无法传递的字符（如“,”）", "某個值包含 Orbicon 無法傳遞的字元（如「,」）"],
  "The camera refused the account or password": ["カメラがアカウントまたはパスワードを拒否しました", "摄像机拒绝了账户或密码", "攝影機拒絕了帳戶或密碼"],
  "No camera answers at this address": ["このアドレスで応答するカメラがありません", "此地址没有摄像机响应", "此位址沒有攝影機回應"],
  "The camera is in use by another program": ["カメラは別のプログラムが使用中です", "摄像机正被其他程序使用", "攝影機正被其他程式使用"],
  "The device could not do it": ["デバイスはこの操作を実行できませんでした", "设备无法执行此操作", "裝置無法執行此操作"],
  "A user on another computer holds the controls of Orbicon": ["別のコンピューターのユーザーが Orbicon の操作権を持っています", "另一台计算机上的用户正在控制 Orbicon", "另一台電腦上的使用者正在控制 Orbicon"],
  "This page may not use Orbicon": ["このページは Orbicon を使用できません", "此页面不能使用 Orbicon", "此頁面不能使用 Orbicon"],
  "Only the page on this computer may do this": ["この操作はこのコンピューターのページからのみ可能です", "只有本机上的页面可以执行此操作", "只有本機上的頁面可以執行此操作"],
  "Orbicon is in use on another page": ["Orbicon は別のページで使用中です", "Orbicon 正在其他页面使用", "Orbicon 正在其他頁面使用"],
  "The device gave no value": ["デバイスから値が返りませんでした", "设备未返回数值", "裝置未傳回數值"],
  "The key is wrong": ["キーが正しくありません", "密钥错误", "金鑰錯誤"],
  "There is no device to record from": ["録音するデバイスがありません", "没有可录音的设备", "沒有可錄音的裝置"],
  "Nothing has been recorded yet": ["まだ何も録音されていません", "尚未录音", "尚未錄音"],
  "This camera does not have it": ["このカメラにはこの機能がありません", "此摄像机没有此功能", "此攝影機沒有此功能"],
  "No Bluetooth device is paired": ["ペアリングした Bluetooth デバイスはありません", "未配对蓝牙设备", "未配對藍牙裝置"],
  "The management server did not answer": ["管理サーバーが応答しませんでした", "管理服务器未响应", "管理伺服器未回應"],
  "The management server refused the code": ["管理サーバーがコードを拒否しました", "管理服务器拒绝了代码", "管理伺服器拒絕了代碼"],
  "The update succeeded": ["更新に成功しました", "更新成功", "更新成功"],
  "The camera already has the latest firmware": ["カメラのファームウェアはすでに最新です", "摄像机已是最新固件", "攝影機已是最新韌體"],
  "The file is not firmware for this camera": ["このファイルはこのカメラのファームウェアではありません", "此文件不是此摄像机的固件", "此檔案不是此攝影機的韌體"],
  "The camera cannot go back to an older firmware": ["カメラを古いファームウェアに戻すことはできません", "摄像机无法回退到旧版固件", "攝影機無法回退到舊版韌體"],
  "The firmware could not be downloaded": ["ファームウェアをダウンロードできませんでした", "无法下载固件", "無法下載韌體"],
  "The firmware could not be written to the camera": ["ファームウェアをカメラに書き込めませんでした", "无法将固件写入摄像机", "無法將韌體寫入攝影機"],
  "Orbicon gave no answer": ["Orbicon から応答がありませんでした", "Orbicon 没有应答", "Orbicon 沒有回應"],
  "Orbicon refused the request": ["Orbicon が要求を拒否しました", "Orbicon 拒绝了请求", "Orbicon 拒絕了請求"],
  "The device answered": ["デバイスが応答しました", "设备已响应", "裝置已回應"],
  "Orbicon does not answer; this page keeps trying": ["Orbicon が応答しません。このページは再試行を続けます", "Orbicon 无响应；此页面会继续尝试", "Orbicon 無回應；此頁面會繼續嘗試"],
  "Connecting to Orbicon…": ["Orbicon に接続中…", "正在连接 Orbicon…", "正在連線 Orbicon…"],
  "The camera controls of Orbicon are not available yet": ["Orbicon のカメラ操作はまだ使用できません", "Orbicon 的摄像机控制尚不可用", "Orbicon 的攝影機控制尚不可用"],
  "Choose a camera first": ["先にカメラを選んでください", "请先选择摄像机", "請先選擇攝影機"],
  "Orbicon has been updated": ["Orbicon は更新されました", "Orbicon 已更新", "Orbicon 已更新"],
  "A remote user is showing the smart director picture": ["リモートユーザーがスマートディレクターの映像を表示しています", "远程用户正在显示智能导播画面", "遠端使用者正在顯示智慧導播畫面"],
  "Not available yet": ["まだ使用できません", "尚不可用", "尚不可用"],
  "Orbicon does not answer. Is it running? This page keeps trying.": ["Orbicon が応答しません。起動していますか？このページは再試行を続けます。", "Orbicon 无响应。它在运行吗？此页面会继续尝试。", "Orbicon 無回應。它在執行嗎？此頁面會繼續嘗試。"],
  "The camera controls of Orbicon are not available yet. This page keeps trying.": ["Orbicon のカメラ操作はまだ使用できません。このページは再試行を続けます。", "Orbicon 的摄像机控制尚不可用。此页面会继续尝试。", "Orbicon 的攝影機控制尚不可用。此頁面會繼續嘗試。"],
  "The camera sent no picture of these presets": ["カメラからこれらのプリセットの画像が届きませんでした", "摄像机未发送这些预置位的图片", "攝影機未傳送這些預置位的圖片"],
  "The pictures are being read": ["画像を読み込み中です", "正在读取图片", "正在讀取圖片"],
  "Speaker source set": ["スピーカーのソースを設定しました", "已设置扬声器源", "已設定揚聲器來源"],
  "Speaker on": ["スピーカーオン", "扬声器已开启", "揚聲器已開啟"],
  "Microphone on": ["マイクオン", "麦克风已开启", "麥克風已開啟"],
  "Virtual stream": ["仮想ストリーム", "虚拟视频流", "虛擬串流"],
  "Smart gallery": ["スマートギャラリー", "智能画廊", "智慧畫廊"],
  "Unknown": ["不明", "未知", "未知"],
  "Give the camera model and its address": ["カメラの機種とアドレスを入力してください", "请输入摄像机型号和地址", "請輸入攝影機型號和位址"],
  "Starting…": ["開始中…", "正在开始…", "正在開始…"],
  "Give at least one source": ["ソースを 1 つ以上入力してください", "请至少输入一个源", "請至少輸入一個來源"],
  "Making the troubleshooting bundle…": ["トラブルシューティング用バンドルを作成中…", "正在生成故障排除包…", "正在產生疑難排解套件…"],
  "The bundle is being made": ["バンドルを作成中です", "正在生成包", "正在產生套件"],
  "Orbicon made no bundle": ["Orbicon はバンドルを作成しませんでした", "Orbicon 未生成包", "Orbicon 未產生套件"],
  "automatic": ["自動", "自动", "自動"],
  "manual": ["手動", "手动", "手動"],
  "Not started": ["開始できません", "未开始", "未開始"],
  "Update ended": ["更新終了", "更新结束", "更新結束"],
  "The video did not start": ["ビデオを開始できませんでした", "视频未能开始", "視訊未能開始"],
  "Moving": ["移動中", "正在移动", "正在移動"],
  "The found devices could not be read": ["見つかった機器を読み取れませんでした", "无法读取找到的设备", "無法讀取找到的裝置"],
  "The scan did not start": ["スキャンを開始できませんでした", "扫描未能开始", "掃描未能開始"],
  "This device reports no speaker volume": ["このデバイスはスピーカー音量を報告しません", "此设备未报告扬声器音量", "此裝置未回報揚聲器音量"],
  "The speaker sources could not be read": ["スピーカーのソースを読み取れませんでした", "无法读取扬声器源", "無法讀取揚聲器來源"],
  "Not taken": ["受け付けられませんでした", "未被接受", "未被接受"],
  "The audio test did not run": ["オーディオテストは実行されませんでした", "音频测试未运行", "音訊測試未執行"],
  "The bundle could not be made": ["バンドルを作成できませんでした", "无法生成包", "無法產生套件"],
  "The language was not set": ["言語を設定できませんでした", "未能设置语言", "未能設定語言"],
  "Recording": ["録音中", "正在录音", "正在錄音"],
  "Recording stopped": ["録音を停止しました", "录音已停止", "錄音已停止"],
  "Playing": ["再生中", "正在播放", "正在播放"],
  "Playback stopped": ["再生を停止しました", "播放已停止", "播放已停止"],
  "No recording was running": ["録音は実行されていませんでした", "没有正在进行的录音", "沒有正在進行的錄音"],
  "No playback was running": ["再生は実行されていませんでした", "没有正在进行的播放", "沒有正在進行的播放"],
  "This camera sends no pictures of its presets (NO_SUPPORT)": ["このカメラはプリセットの画像を送りません (NO_SUPPORT)", "此摄像机不发送预置位图片 (NO_SUPPORT)", "此攝影機不傳送預置位圖片 (NO_SUPPORT)"],
  // The Bluetooth and video modes panels.
  "Bluetooth": ["Bluetooth", "蓝牙", "藍牙"],
  "A phone paired with the camera's Bluetooth joins the call through the camera's speaker and microphones.": ["カメラの Bluetooth とペアリングしたスマートフォンは、カメラのスピーカーとマイクで通話に参加します。", "与摄像机蓝牙配对的手机可通过摄像机的扬声器和麦克风加入通话。", "與攝影機藍牙配對的手機可透過攝影機的揚聲器和麥克風加入通話。"],
  "Connected phone": ["接続中のスマートフォン", "已连接的手机", "已連線的手機"],
  "Turn Bluetooth on": ["Bluetooth をオンにする", "开启蓝牙", "開啟藍牙"],
  "Turn Bluetooth off": ["Bluetooth をオフにする", "关闭蓝牙", "關閉藍牙"],
  "Pair a phone": ["スマートフォンをペアリング", "配对手机", "配對手機"],
  "Forget the paired phones": ["ペアリング済みのスマートフォンを削除", "清除已配对的手机", "清除已配對的手機"],
  "This camera has no Bluetooth": ["このカメラには Bluetooth がありません", "此摄像机没有蓝牙", "此攝影機沒有藍牙"],
  "Not known": ["不明", "未知", "未知"],
  "No phone is connected": ["接続中のスマートフォンはありません", "没有已连接的手机", "沒有已連線的手機"],
  "Bluetooth is on": ["Bluetooth はオンです", "蓝牙已开启", "藍牙已開啟"],
  "Bluetooth is off": ["Bluetooth はオフです", "蓝牙已关闭", "藍牙已關閉"],
  "Turn Bluetooth on first": ["先に Bluetooth をオンにしてください", "请先开启蓝牙", "請先開啟藍牙"],
  "The Bluetooth state is not known yet": ["Bluetooth の状態はまだ不明です", "蓝牙状态尚未知", "藍牙狀態尚未知"],
  "Bluetooth is turned on; the camera waits for a phone to pair": ["Bluetooth をオンにしました。カメラはスマートフォンのペアリングを待っています", "蓝牙已开启；摄像机正在等待手机配对", "藍牙已開啟；攝影機正在等待手機配對"],
  "Bluetooth is turned off": ["Bluetooth をオフにしました", "蓝牙已关闭", "藍牙已關閉"],
  "The camera waits for a phone to pair: choose the camera in the phone's Bluetooth settings": ["カメラはスマートフォンのペアリングを待っています。スマートフォンの Bluetooth 設定でカメラを選んでください", "摄像机正在等待手机配对：请在手机的蓝牙设置中选择此摄像机", "攝影機正在等待手機配對：請在手機的藍牙設定中選擇此攝影機"],
  "The camera forgets its paired phones": ["カメラはペアリング済みのスマートフォンを削除します", "摄像机将清除已配对的手机", "攝影機將清除已配對的手機"],
  "Video modes": ["ビデオモード", "视频模式", "視訊模式"],
  "Each mode changes the picture the camera sends to the call; the live preview shows it.": ["各モードはカメラが通話に送る映像を変えます。ライブプレビューで確認できます。", "每种模式都会改变摄像机发送到通话的画面；实时预览会显示它。", "每種模式都會改變攝影機傳送到通話的畫面；即時預覽會顯示它。"],
  "People in view": ["映っている人数", "画面中的人数", "畫面中的人數"],
  "Shown by the management server": ["管理サーバーが表示中", "管理服务器正在显示", "管理伺服器正在顯示"],
  "This camera does not count people": ["このカメラは人数を数えません", "此摄像机不统计人数", "此攝影機不統計人數"],
  "Yes": ["はい", "是", "是"],
  "No": ["いいえ", "否", "否"],
  "Start the smart gallery": ["スマートギャラリーを開始", "开始智能画廊", "開始智慧畫廊"],
  "Stop the smart gallery": ["スマートギャラリーを停止", "停止智能画廊", "停止智慧畫廊"],
  "Show it in the preview": ["プレビューに表示", "在预览中显示", "在預覽中顯示"],
  "Stop showing it": ["表示をやめる", "停止显示", "停止顯示"],
  "Start keystone correction": ["台形補正を開始", "开始梯形校正", "開始梯形校正"],
  "Stop keystone correction": ["台形補正を停止", "停止梯形校正", "停止梯形校正"],
  "Smart director modes": ["スマートディレクターモード", "智能导播模式", "智慧導播模式"],
  "Start mode 1": ["モード 1 を開始", "开始模式 1", "開始模式 1"],
  "Stop mode 1": ["モード 1 を停止", "停止模式 1", "停止模式 1"],
  "Mode 2 layout": ["モード 2 のレイアウト", "模式 2 布局", "模式 2 版面"],
  "First layout": ["レイアウト 1", "布局 1", "版面 1"],
  "Second layout": ["レイアウト 2", "布局 2", "版面 2"],
  "Third layout": ["レイアウト 3", "布局 3", "版面 3"],
  "Start mode 2": ["モード 2 を開始", "开始模式 2", "開始模式 2"],
  "Change the layout": ["レイアウトを変更", "更改布局", "變更版面"],
  "Stop mode 2": ["モード 2 を停止", "停止模式 2", "停止模式 2"],
  "Virtual camera picture": ["仮想カメラの映像", "虚拟摄像机画面", "虛擬攝影機畫面"],
  "Show the virtual camera in the preview": ["仮想カメラをプレビューに表示", "在预览中显示虚拟摄像机", "在預覽中顯示虛擬攝影機"],
  "Pause the video": ["ビデオを一時停止", "暂停视频", "暫停視訊"],
  "Resume the video": ["ビデオを再開", "恢复视频", "恢復視訊"],
  "The camera did not start the smart gallery": ["カメラはスマートギャラリーを開始しませんでした", "摄像机未能开始智能画廊", "攝影機未能開始智慧畫廊"],
  "The camera did not start keystone correction": ["カメラは台形補正を開始しませんでした", "摄像机未能开始梯形校正", "攝影機未能開始梯形校正"],
  "The smart gallery is on": ["スマートギャラリーはオンです", "智能画廊已开启", "智慧畫廊已開啟"],
  "The smart gallery is off": ["スマートギャラリーはオフです", "智能画廊已关闭", "智慧畫廊已關閉"],
  "The preview shows the smart gallery": ["プレビューにスマートギャラリーを表示しています", "预览正在显示智能画廊", "預覽正在顯示智慧畫廊"],
  "The preview no longer shows the smart gallery": ["プレビューにスマートギャラリーを表示しなくなりました", "预览不再显示智能画廊", "預覽不再顯示智慧畫廊"],
  "Keystone correction is on": ["台形補正はオンです", "梯形校正已开启", "梯形校正已開啟"],
  "Keystone correction is off": ["台形補正はオフです", "梯形校正已关闭", "梯形校正已關閉"],
  "The preview shows the corrected picture": ["プレビューに補正後の映像を表示しています", "预览正在显示校正后的画面", "預覽正在顯示校正後的畫面"],
  "The preview no longer shows the corrected picture": ["プレビューに補正後の映像を表示しなくなりました", "预览不再显示校正后的画面", "預覽不再顯示校正後的畫面"],
  "Smart director mode 1 is on": ["スマートディレクターモード 1 はオンです", "智能导播模式 1 已开启", "智慧導播模式 1 已開啟"],
  "Smart director mode 1 is off": ["スマートディレクターモード 1 はオフです", "智能导播模式 1 已关闭", "智慧導播模式 1 已關閉"],
  "Smart director mode 2 is on": ["スマートディレクターモード 2 はオンです", "智能导播模式 2 已开启", "智慧導播模式 2 已開啟"],
  "Smart director mode 2 is off": ["スマートディレクターモード 2 はオフです", "智能导播模式 2 已关闭", "智慧導播模式 2 已關閉"],
  "The layout of mode 2 is changed": ["モード 2 のレイアウトを変更しました", "模式 2 的布局已更改", "模式 2 的版面已變更"],
  "The preview shows the virtual camera": ["プレビューに仮想カメラを表示しています", "预览正在显示虚拟摄像机", "預覽正在顯示虛擬攝影機"],
  "The preview no longer shows the virtual camera": ["プレビューに仮想カメラを表示しなくなりました", "预览不再显示虚拟摄像机", "預覽不再顯示虛擬攝影機"],
  "The video is paused": ["ビデオを一時停止しました", "视频已暂停", "視訊已暫停"],
  "The video runs again": ["ビデオを再開しました", "视频已恢复", "視訊已恢復"],
  "Software": ["ソフトウェア", "软件", "軟體"],
  "Downloaded": ["ダウンロード済み", "已下载", "已下載"],
  "Look for updates now": ["今すぐ更新を確認", "立即检查更新", "立即檢查更新"],
  "Install the offered version": ["提供されたバージョンをインストール", "安装可提供的版本", "安裝可提供的版本"],
  "No newer version is known": ["新しいバージョンは見つかっていません", "尚未发现更新的版本", "尚未發現更新的版本"],
  "Keystone-correction package": ["台形補正パッケージ", "梯形校正软件包", "梯形校正套件"],
  "Package update": ["パッケージの更新", "软件包更新", "套件更新"],
  "Progress": ["進捗", "进度", "進度"],
  "Update the package": ["パッケージを更新", "更新软件包", "更新套件"],
  "Cancel the package update": ["パッケージの更新を取り消す", "取消软件包更新", "取消套件更新"],
  "Downloading": ["ダウンロード中", "正在下载", "正在下載"],
  "Installing": ["インストール中", "正在安装", "正在安裝"],
  "No package update has run": ["パッケージの更新は実行されていません", "尚未运行软件包更新", "尚未執行套件更新"],
  "Downloaded: Orbicon installs the new version and starts again": ["ダウンロードしました。Orbicon は新しいバージョンをインストールして再起動します", "已下载：Orbicon 将安装新版本并重新启动", "已下載：Orbicon 將安裝新版本並重新啟動"],
  "Orbicon is looking for new versions; the offered version shows here when one is found": ["Orbicon が新しいバージョンを確認しています。見つかると提供バージョンがここに表示されます", "Orbicon 正在检查新版本；找到后可提供的版本将显示在此处", "Orbicon 正在檢查新版本；找到後可提供的版本將顯示於此"],
  "No new version of Orbicon is known: look for updates first": ["Orbicon の新しいバージョンは見つかっていません。先に更新を確認してください", "尚未发现 Orbicon 的新版本：请先检查更新", "尚未發現 Orbicon 的新版本：請先檢查更新"],
  "The new version of Orbicon is downloading": ["Orbicon の新しいバージョンをダウンロード中です", "正在下载 Orbicon 的新版本", "正在下載 Orbicon 的新版本"],
  "The package update did not start": ["パッケージの更新は開始されませんでした", "软件包更新未能开始", "套件更新未能開始"],
  "The keystone-correction package is downloading": ["台形補正パッケージをダウンロード中です", "正在下载梯形校正软件包", "正在下載梯形校正套件"],
  "The package update is cancelled": ["パッケージの更新を取り消しました", "软件包更新已取消", "套件更新已取消"],
  "Camera name": ["カメラ名", "摄像机名称", "攝影機名稱"],
  "The name shows in the camera list in place of the model; leave it empty to show the model again.": ["名前はカメラ一覧でモデル名の代わりに表示されます。空にするとモデル名に戻ります。", "名称将在摄像机列表中代替型号显示；留空则重新显示型号。", "名稱將在攝影機清單中取代型號顯示；留空則重新顯示型號。"],
  "Rename": ["名前を変更", "重命名", "重新命名"],
  "The camera was not renamed": ["カメラの名前を変更できませんでした", "摄像机未能重命名", "攝影機未能重新命名"],
  "The camera is renamed": ["カメラの名前を変更しました", "摄像机已重命名", "攝影機已重新命名"],
  "The camera is called by its model again": ["カメラは再びモデル名で表示されます", "摄像机重新以型号显示", "攝影機重新以型號顯示"],
  "A name has at most 64 characters": ["名前は 64 文字までです", "名称最多 64 个字符", "名稱最多 64 個字元"],
  "Send the camera straight to a pan, tilt and zoom, in the camera's own units.": ["カメラを指定のパン、チルト、ズームへ直接動かします（カメラ独自の単位）。", "将摄像机直接移到指定的水平、俯仰和变焦位置（使用摄像机自身的单位）。", "將攝影機直接移到指定的水平、俯仰和變焦位置（使用攝影機自身的單位）。"],
  "Pan": ["パン", "水平", "水平"],
  "Tilt": ["チルト", "俯仰", "俯仰"],
  "Go there": ["この位置へ移動", "移到此位置", "移到此位置"],
  "Tracking": ["トラッキング", "跟踪", "追蹤"],
  "People tracked": ["追跡中の人数", "跟踪的人数", "追蹤的人數"],
  "Followed": ["追従中", "正在跟随", "正在跟隨"],
  "None": ["なし", "无", "無"],
  "Read the tracking targets": ["トラッキング対象を読み取る", "读取跟踪目标", "讀取追蹤目標"],
  "Tracking targets read": ["トラッキング対象を読み取りました", "已读取跟踪目标", "已讀取追蹤目標"],
  "The tracking targets could not be read": ["トラッキング対象を読み取れませんでした", "无法读取跟踪目标", "無法讀取追蹤目標"],
  "The position could not be read": ["位置を読み取れませんでした", "无法读取位置", "無法讀取位置"],
  "The camera gave no position": ["カメラは位置を返しませんでした", "摄像机未提供位置", "攝影機未提供位置"],
  "Pan, tilt and zoom are whole numbers": ["パン、チルト、ズームは整数で入力してください", "水平、俯仰和变焦须为整数", "水平、俯仰和變焦須為整數"],
  "The camera moves to the position": ["カメラをその位置へ移動します", "摄像机正在移到该位置", "攝影機正在移到該位置"],
  "Gallery layout": ["ギャラリーのレイアウト", "画廊布局", "畫廊版面"],
  "The layout of the smart gallery is changed": ["スマートギャラリーのレイアウトを変更しました", "智能画廊的布局已更改", "智慧畫廊的版面已變更"],
  "White balance": ["ホワイトバランス", "白平衡", "白平衡"],
  "The camera's red and blue gains, for a picture whose colours are off.": ["色味がずれた映像のための、カメラの赤と青のゲインです。", "摄像机的红色和蓝色增益，用于校正偏色的画面。", "攝影機的紅色和藍色增益，用於校正偏色的畫面。"],
  "Red gain": ["赤ゲイン", "红色增益", "紅色增益"],
  "Blue gain": ["青ゲイン", "蓝色增益", "藍色增益"],
  "Apply the gains": ["ゲインを適用", "应用增益", "套用增益"],
  "Microphone level": ["マイクレベル", "麦克风电平", "麥克風音量"],
  "White balance read": ["ホワイトバランスを読み取りました", "已读取白平衡", "已讀取白平衡"],
  "The white balance could not be read": ["ホワイトバランスを読み取れませんでした", "无法读取白平衡", "無法讀取白平衡"],
  "A gain is a whole number from 0 to 65535": ["ゲインは 0〜65535 の整数です", "增益为 0 至 65535 的整数", "增益為 0 至 65535 的整數"],
  "The white balance is set": ["ホワイトバランスを設定しました", "白平衡已设置", "白平衡已設定"],
  "The camera did not take the gains; it shows the ones it has": ["カメラはゲインを受け付けませんでした。現在のゲインを表示しています", "摄像机未接受这些增益；显示的是其当前增益", "攝影機未接受這些增益；顯示的是其目前增益"],
  "Keystone setup": ["台形補正の設定", "梯形校正设置", "梯形校正設定"],
  "Keystone correction straightens a whiteboard or screen that the camera sees at an angle.": ["台形補正は、カメラが斜めから見ているホワイトボードや画面をまっすぐに補正します。", "梯形校正可将摄像机斜向拍摄的白板或屏幕校正为正面。", "梯形校正可將攝影機斜向拍攝的白板或螢幕校正為正面。"],
  "Check this computer": ["このコンピューターを確認", "检查此计算机", "檢查此電腦"],
  "Corners": ["コーナー", "角点", "角點"],
  "Found automatically": ["自動で検出", "自动检测", "自動偵測"],
  "Set by hand": ["手動で設定", "手动设置", "手動設定"],
  "Set the mode": ["モードを設定", "设置模式", "設定模式"],
  "Corners by hand (x,y; four times)": ["手動のコーナー（x,y; を 4 回）", "手动角点（x,y; 四次）", "手動角點（x,y; 四次）"],
  "Save the corners": ["コーナーを保存", "保存角点", "儲存角點"],
  "Scan for the corners": ["コーナーをスキャン", "扫描角点", "掃描角點"],
  "Read the scan's result": ["スキャン結果を読み取る", "读取扫描结果", "讀取掃描結果"],
  "Checking…": ["確認中…", "正在检查…", "正在檢查…"],
  "Keystone correction can run on this computer": ["このコンピューターで台形補正を使用できます", "此计算机可以运行梯形校正", "此電腦可以執行梯形校正"],
  "The graphics card of this computer cannot run keystone correction": ["このコンピューターのグラフィックカードでは台形補正を使用できません", "此计算机的显卡无法运行梯形校正", "此電腦的顯示卡無法執行梯形校正"],
  "The graphics driver of this computer must be updated for keystone correction": ["台形補正を使うには、このコンピューターのグラフィックドライバーを更新する必要があります", "要使用梯形校正，须更新此计算机的显卡驱动程序", "要使用梯形校正，須更新此電腦的顯示卡驅動程式"],
  "No keystone-correction package fits this version of Orbicon": ["この Orbicon のバージョンに合う台形補正パッケージがありません", "没有适合此 Orbicon 版本的梯形校正软件包", "沒有適合此 Orbicon 版本的梯形校正套件"],
  "The package check could not reach the update host": ["パッケージの確認で更新サーバーに接続できませんでした", "软件包检查无法连接到更新服务器", "套件檢查無法連線到更新伺服器"],
  "The check got no answer in time": ["確認の応答が時間内にありませんでした", "检查未及时得到响应", "檢查未及時得到回應"],
  "The keystone-correction package must be installed or updated first": ["先に台形補正パッケージをインストールまたは更新してください", "须先安装或更新梯形校正软件包", "須先安裝或更新梯形校正套件"],
  "The check gave an answer Orbicon does not know": ["確認から Orbicon が知らない応答が返りました", "检查返回了 Orbicon 无法识别的结果", "檢查傳回了 Orbicon 無法辨識的結果"],
  "The keystone mode is set": ["台形補正のモードを設定しました", "梯形校正模式已设置", "梯形校正模式已設定"],
  "Four corners are needed, each as x,y and a semicolon": ["コーナーは 4 つ必要です。それぞれ x,y とセミコロンで入力してください", "需要四个角点，每个写作 x,y 加分号", "需要四個角點，每個寫作 x,y 加分號"],
  "The corners are saved in the camera": ["コーナーをカメラに保存しました", "角点已保存到摄像机", "角點已儲存到攝影機"],
  "The scan looks for the corners; read its result when it has run": ["スキャンでコーナーを探しています。終わったら結果を読み取ってください", "正在扫描角点；完成后请读取结果", "正在掃描角點；完成後請讀取結果"],
  "The scan is stopped": ["スキャンを停止しました", "扫描已停止", "掃描已停止"],
  "The scan found the corners": ["スキャンでコーナーが見つかりました", "扫描已找到角点", "掃描已找到角點"],
  "The scan found no corners": ["スキャンでコーナーが見つかりませんでした", "扫描未找到角点", "掃描未找到角點"],
  "The scan gave no result": ["スキャンの結果がありません", "扫描没有结果", "掃描沒有結果"],
};

// Texts with a number or a name in them: the pattern, and the text in each
// language with $1, $2... for what the pattern caught (itself translated
// when it is one of the page's words).
const kPatterns = [
  [/^Picture of preset (\d+)$/, ['プリセット $1 の画像', '预置位 $1 的图片', '預置位 $1 的圖片']],
  [/^Preset (\d+)$/, ['プリセット $1', '预置位 $1', '預置位 $1']],
  [/^Recall preset (\d+)$/, ['プリセット $1 を呼び出す', '调用预置位 $1', '呼叫預置位 $1']],
  [/^Source (\d+) address$/, ['ソース $1 のアドレス', '源 $1 地址', '來源 $1 位址']],
  [/^Source (\d+) account$/, ['ソース $1 のアカウント', '源 $1 账户', '來源 $1 帳戶']],
  [/^Source (\d+) password$/, ['ソース $1 のパスワード', '源 $1 密码', '來源 $1 密碼']],
  [/^Channel (\d+) preset$/, ['チャンネル $1 のプリセット', '通道 $1 预置位', '通道 $1 預置位']],
  [/^(\d+) speakerphones, (\d+) microphones$/, ['スピーカーフォン $1 台、マイク $2 台', '$1 个扬声器电话，$2 个麦克风', '$1 個揚聲器電話，$2 個麥克風']],
  [/^id (\S+)$/, ['ID $1', 'ID $1', 'ID $1']],
  [/^firmware (\S+)$/, ['ファームウェア $1', '固件 $1', '韌體 $1']],
  [/^Installed (\S+), offered (.+)$/, ['インストール済み $1、提供 $2', '已安装 $1，可提供 $2', '已安裝 $1，可提供 $2']],
  [/^Updating: (\d+) %$/, ["更新中: $1 %", "正在更新：$1 %", "正在更新：$1 %"]],
  [/^Preset (\d+) recalled$/, ["プリセット $1 を呼び出しました", "已调用预置位 $1", "已呼叫預置位 $1"]],
  [/^Preset (\d+) stored$/, ["プリセット $1 を保存しました", "已保存预置位 $1", "已儲存預置位 $1"]],
  [/^Preset (\d+) cleared$/, ["プリセット $1 を消去しました", "已清除预置位 $1", "已清除預置位 $1"]],
  [/^(\d+) pictures? shown$/, ["$1 枚の画像を表示しました", "已显示 $1 张图片", "已顯示 $1 張圖片"]],
  [/^Reading the picture of preset (\d+)…$/, ["プリセット $1 の画像を読み取り中…", "正在读取预置位 $1 的图片…", "正在讀取預置位 $1 的圖片…"]],
  [/^Use (.+) at (\S+) as the virtual stream$/, ["$2 の$1を仮想ストリームに使う", "将 $2 的$1用作虚拟视频流", "將 $2 的$1用作虛擬串流"]],
  [/^Scanning… (\d+) devices? found so far$/, ["スキャン中… これまでに $1 台見つかりました", "正在扫描… 已找到 $1 个设备", "正在掃描… 已找到 $1 個裝置"]],
  [/^A firmware update is running \((\d+) %\); wait until it has ended$/, ["ファームウェア更新中です ($1 %)。終了までお待ちください", "固件更新正在进行（$1 %）；请等待结束", "韌體更新正在進行（$1 %）；請等待結束"]],
  [/^Updating firmware: (\d+) %$/, ["ファームウェア更新中: $1 %", "正在更新固件：$1 %", "正在更新韌體：$1 %"]],
  [/^A camera firmware update is running \((\d+) %\)\. The controls that would disturb it wait until it has ended\.$/, ["カメラのファームウェア更新中です ($1 %)。更新を妨げる操作は終了まで待機します。", "摄像机固件更新正在进行（$1 %）。可能干扰更新的控制将等待其结束。", "攝影機韌體更新正在進行（$1 %）。可能干擾更新的控制將等待其結束。"]],
  [/^Orbicon is in use on another page; this page takes over by itself by (\S+) if that page has gone quiet$/, ["Orbicon は別のページで使用中です。そのページが静かになっていれば、このページが $1 までに自動で引き継ぎます", "Orbicon 正在其他页面使用；若该页面已无活动，此页面将在 $1 前自动接管", "Orbicon 正在其他頁面使用；若該頁面已無活動，此頁面將在 $1 前自動接手"]],
  [/^Orbicon is in use on another page or browser \(Used\)\. This page takes over by itself once that page has been quiet for 10 seconds: by (\S+) if it has gone quiet now\.$/, ["Orbicon は別のページまたはブラウザーで使用中です (Used)。そのページが 10 秒間静かになると、このページが自動で引き継ぎます。今静かになっていれば $1 までに引き継ぎます。", "Orbicon 正在其他页面或浏览器使用（Used）。该页面 10 秒无活动后，此页面将自动接管：若现在已无活动，则在 $1 前接管。", "Orbicon 正在其他頁面或瀏覽器使用（Used）。該頁面 10 秒無活動後，此頁面將自動接手：若現在已無活動，則在 $1 前接手。"]],
  [/^Reading the picture of preset (\d+)…$/, ["プリセット $1 の画像を読み込み中…", "正在读取预置位 $1 的图片…", "正在讀取預置位 $1 的圖片…"]],
  [/^Running with (\d+) sources?$/, ["$1 個のソースで実行中", "正在使用 $1 个源运行", "正在使用 $1 個來源執行"]],
  [/^On \((automatic|manual) corners (.*)\)$/, ["オン（$1、コーナー $2）", "开（$1，角点 $2）", "開（$1，角點 $2）"]],
  [/^Troubleshooting bundle saved \((\d+) KiB\)$/, ["トラブルシューティング用バンドルを保存しました ($1 KiB)", "已保存故障排除包（$1 KiB）", "已儲存疑難排解套件（$1 KiB）"]],
  [/^Link "(.+)" added$/, ["連携「$1」を追加しました", "已添加联动“$1”", "已新增連動「$1」"]],
  // A message with the system's code after it: the code stays.
  [/^(.+) \(([A-Za-z0-9_ ]+)\)$/, ['$1 ($2)', '$1 ($2)', '$1 ($2)'], (caught) => !!kWords[caught[1]]],
  // A known message, then the reason.
  [/^([^:]+): (.+)$/, ['$1: $2', '$1：$2', '$1：$2'], (caught) => !!kWords[caught[1]]],
];

const kAttributes = ['aria-label', 'placeholder', 'alt', 'title'];
// What the application or a device wrote is not the page's to translate.
const kForeign = '#settings-page, #camera-list .name, #audio-source, #miclink-model, #netdev-rows td, #netaccess-key, #pair-invitation-rows td:not(:last-child), #bt-device .name, #rename-model';
// The page's tests check against the same list.
window.orbiconForeignSelector = kForeign;

let language = kLanguages[localStorage.getItem(kStoreKey)] ? localStorage.getItem(kStoreKey) : 'EN';
const textOriginals = new WeakMap();
const attributeOriginals = new WeakMap();

function inForeign(node) {
  const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  return !element || !!element.closest(kForeign) || element.closest('script, style');
}

function patternOf(text) {
  for (const [pattern, row, when] of kPatterns) {
    const caught = text.match(pattern);
    if (caught && (!when || when(caught)))
      return { caught, row };
  }
  return null;
}

// The parts of a line joined by " · ", each a text of its own.
const kJoint = ' · ';

function translatable(text) {
  if (kWords[text] || patternOf(text))
    return true;
  return text.includes(kJoint) && text.split(kJoint).some((part) => translatable(part));
}

function word(english) {
  if (language === 'EN')
    return english;
  const row = kWords[english];
  if (row)
    return row[kColumn[language]];
  const found = patternOf(english);
  if (found)
    return found.row[kColumn[language]].replace(/\$(\d)/g, (all, n) => word(found.caught[Number(n)] || ''));
  if (english.includes(kJoint))
    return english.split(kJoint).map(word).join(kJoint);
  return english;
}

// What the page last wrote into a text node or an attribute, and the English
// it came from: a value other than the one written is the page's new text.
function translateText(node) {
  const value = node.nodeValue;
  let entry = textOriginals.get(node);
  if (!entry || value !== entry.shown) {
    if (!translatable(value.trim())) {
      textOriginals.delete(node);
      return;
    }
    entry = { original: value };
  }
  const trimmed = entry.original.trim();
  entry.shown = entry.original.replace(trimmed, word(trimmed));
  textOriginals.set(node, entry);
  if (value !== entry.shown)
    node.nodeValue = entry.shown;
}

function translateAttributes(element) {
  const entries = attributeOriginals.get(element) || {};
  for (const name of kAttributes) {
    if (!element.hasAttribute(name))
      continue;
    const value = element.getAttribute(name);
    let entry = entries[name];
    if (!entry || value !== entry.shown) {
      if (!translatable(value)) {
        delete entries[name];
        continue;
      }
      entry = { original: value };
    }
    entry.shown = word(entry.original);
    entries[name] = entry;
    if (value !== entry.shown)
      element.setAttribute(name, entry.shown);
  }
  attributeOriginals.set(element, entries);
}

function translate(root) {
  if (root.nodeType === Node.TEXT_NODE) {
    if (!inForeign(root))
      translateText(root);
    return;
  }
  if (root.nodeType !== Node.ELEMENT_NODE || inForeign(root))
    return;
  translateAttributes(root);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (inForeign(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE)
      translateText(node);
    else
      translateAttributes(node);
  }
}

function apply() {
  document.documentElement.lang = kLanguages[language];
  el('language').value = language;
  translate(document.body);
}

async function choose() {
  const chosen = el('language').value;
  const r = await call('/setting', { action: 'setweblanguage', language: chosen }, { expectBody: true });
  if (!r.ok) {
    el('language').value = language;
    say('language-status', 'The language was not set: ' + r.message, 'error');
    return;
  }
  language = chosen;
  localStorage.setItem(kStoreKey, language);
  apply();
  say('language-status', word('Language set'));
}

// Texts the panels put up later are shown in the language too.
new MutationObserver((mutations) => {
  if (language === 'EN')
    return;
  for (const mutation of mutations) {
    if (mutation.type === 'childList') {
      for (const node of mutation.addedNodes)
        translate(node);
    } else if (!inForeign(mutation.target)) {
      // A tooltip or a label set again, a text node's value changed.
      if (mutation.type === 'attributes')
        translateAttributes(mutation.target);
      else
        translateText(mutation.target);
    }
  }
}).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true,
                            attributeFilter: kAttributes });

el('language').addEventListener('change', choose);
apply();
