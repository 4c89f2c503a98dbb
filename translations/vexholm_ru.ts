<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en_US">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Tallowmere</source>
        <translation>О программе Tallowmere</translation>
    </message>
    <message>
        <source>The information collected here is published for journalists, researchers and law enforcement, and concerns persons suspected of serious crimes.</source>
        <translation>Собранные здесь сведения публикуются для журналистов, исследователей и правоохранительных органов и касаются лиц, подозреваемых в тяжких преступлениях.</translation>
    </message>
    <message>
        <source>Tallowmere %1</source>
        <translation>Tallowmere %1</translation>
    </message>
    <message>
        <source>Read more:</source>
        <translation>Подробнее:</translation>
    </message>
    <message>
        <source>About the Research Center</source>
        <translation>Об исследовательском центре</translation>
    </message>
    <message>
        <source>The legal basis of our work</source>
        <translation>Правовая основа нашей работы</translation>
    </message>
    <message>
        <source>The crimes we research</source>
        <translation>Преступления, которые мы исследуем</translation>
    </message>
    <message>
        <source>How to support us</source>
        <translation>Как нас поддержать</translation>
    </message>
    <message>
        <source>Complaints and requests for removal</source>
        <translation>Жалобы и просьбы об удалении</translation>
    </message>
</context>
<context>
    <name>CriminalDataModel</name>
    <message>
        <source>Photo</source>
        <translation>Фото</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Телефон</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Photo could not be loaded</source>
        <translation>Не удалось загрузить фото</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Нет фото</translation>
    </message>
    <message>
        <source>Photo loading</source>
        <translation>Фото загружается</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Новая</translation>
    </message>
</context>
<context>
    <name>CriminalDetailsDialog</name>
    <message>
        <source>Suspect Details</source>
        <translation>Сведения о подозреваемом</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Имя</translation>
    </message>
    <message>
        <source>&amp;Transliterated Name</source>
        <translation>&amp;Транслитерация имени</translation>
    </message>
    <message>
        <source>&amp;Country</source>
        <translation>&amp;Страна</translation>
    </message>
    <message>
        <source>&amp;Address</source>
        <translation>&amp;Адрес</translation>
    </message>
    <message>
        <source>&amp;Phone</source>
        <translation>Теле&amp;фон</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>&amp;Описание</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Печать…</translation>
    </message>
    <message>
        <source>Export as PDF…</source>
        <translation>Экспорт в PDF…</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>Пе&amp;чать…</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Export as &amp;PDF…</source>
        <translation>Экспорт в &amp;PDF…</translation>
    </message>
    <message>
        <source>Photo %1 of %2 could not be loaded</source>
        <translation>Не удалось загрузить фото %1 из %2</translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation>Фото %1 из %2</translation>
    </message>
    <message>
        <source>The previous result (Alt+Left)</source>
        <translation>Предыдущий результат (Alt+Влево)</translation>
    </message>
    <message>
        <source>&amp;Previous</source>
        <translation>&amp;Назад</translation>
    </message>
    <message>
        <source>The next result (Alt+Right)</source>
        <translation>Следующий результат (Alt+Вправо)</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Далее</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
</context>
<context>
    <name>DataLoader</name>
    <message>
        <source>The server&apos;s reply was too large (over %1 MiB).</source>
        <translation>Ответ сервера слишком велик (более %1 МиБ).</translation>
    </message>
    <message>
        <source>The server did not answer in time.</source>
        <translation>Сервер не ответил вовремя.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused.</source>
        <translation>Сертификат сервера отклонён.</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
</context>
<context>
    <name>DossierExport</name>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Прервать</translation>
    </message>
    <message>
        <source>Dossier</source>
        <translation>Досье</translation>
    </message>
    <message>
        <source>Export as PDF</source>
        <translation>Экспорт в PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>Файлы PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Writing the PDF file…</source>
        <translation>Запись файла PDF…</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Сбой экспорта</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Не удалось записать файл %1: %2</translation>
    </message>
    <message>
        <source>Print Dossier</source>
        <translation>Печать досье</translation>
    </message>
    <message>
        <source>Printing…</source>
        <translation>Печать…</translation>
    </message>
    <message>
        <source>Printing Failed</source>
        <translation>Сбой печати</translation>
    </message>
    <message>
        <source>The dossier could not be printed.</source>
        <translation>Не удалось напечатать досье.</translation>
    </message>
    <message>
        <source>Printing is not available: %1</source>
        <translation>Печать недоступна: %1</translation>
    </message>
</context>
<context>
    <name>DossierWriter</name>
    <message>
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Телефон</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Web page:</source>
        <translation>Веб-страница:</translation>
    </message>
    <message>
        <source>Photo could not be loaded</source>
        <translation>Не удалось загрузить фото</translation>
    </message>
    <message>
        <source>Printed %1</source>
        <translation>Напечатано %1</translation>
    </message>
    <message>
        <source>page %1 / %2</source>
        <translation>стр. %1 / %2</translation>
    </message>
    <message>
        <source>dossier</source>
        <translation>dossier</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Tallowmere</source>
        <translation>Tallowmere</translation>
    </message>
    <message>
        <source>Surname, &amp;Name</source>
        <translation>Фамилия, &amp;имя</translation>
    </message>
    <message>
        <source>&amp;Country</source>
        <translation>&amp;Страна</translation>
    </message>
    <message>
        <source>Add&amp;ress</source>
        <translation>&amp;Адрес</translation>
    </message>
    <message>
        <source>P&amp;hone</source>
        <translation>&amp;Телефон</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>&amp;Описание</translation>
    </message>
    <message>
        <source>Ser&amp;ver</source>
        <translation>С&amp;ервер</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Поиск</translation>
    </message>
    <message>
        <source>&amp;Tallowmere</source>
        <translation>&amp;Tallowmere</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Язык</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Спра&amp;вка</translation>
    </message>
    <message>
        <source>About &amp;Qt...</source>
        <translation>О &amp;Qt...</translation>
    </message>
    <message>
        <source>About &amp;Tallowmere...</source>
        <translation>О &amp;программе Tallowmere...</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>&amp;Настройки...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>&amp;Report a Criminal...</source>
        <translation>&amp;Сообщить о преступнике...</translation>
    </message>
    <message>
        <source>S&amp;end a Complaint...</source>
        <translation>&amp;Отправить жалобу...</translation>
    </message>
    <message>
        <source>&amp;Update Tallowmere...</source>
        <translation>О&amp;бновить Tallowmere...</translation>
    </message>
    <message>
        <source>Update Tallowmere</source>
        <translation>Обновить Tallowmere</translation>
    </message>
    <message>
        <source>Operation Failed</source>
        <translation>Операция не выполнена</translation>
    </message>
    <message>
        <source>No results found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>Checking API servers…</source>
        <translation>Проверка серверов API…</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>DNS lookup failed: %1</source>
        <translation>Ошибка DNS-запроса: %1</translation>
    </message>
    <message>
        <source>Clear Search &amp;History</source>
        <translation>О&amp;чистить историю поиска</translation>
    </message>
    <message>
        <source>(any country)</source>
        <translation>(любая страна)</translation>
    </message>
    <message>
        <source>Ukraine</source>
        <translation>Украина</translation>
    </message>
    <message>
        <source>Russia</source>
        <translation>Россия</translation>
    </message>
    <message>
        <source>Austria</source>
        <translation>Австрия</translation>
    </message>
    <message>
        <source>Azerbaijan</source>
        <translation>Азербайджан</translation>
    </message>
    <message>
        <source>Armenia</source>
        <translation>Армения</translation>
    </message>
    <message>
        <source>Belarus</source>
        <translation>Беларусь</translation>
    </message>
    <message>
        <source>Brazil</source>
        <translation>Бразилия</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>Великобритания</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>Германия</translation>
    </message>
    <message>
        <source>Greece</source>
        <translation>Греция</translation>
    </message>
    <message>
        <source>Georgia</source>
        <translation>Грузия</translation>
    </message>
    <message>
        <source>Israel</source>
        <translation>Израиль</translation>
    </message>
    <message>
        <source>Spain</source>
        <translation>Испания</translation>
    </message>
    <message>
        <source>Italy</source>
        <translation>Италия</translation>
    </message>
    <message>
        <source>Kazakhstan</source>
        <translation>Казахстан</translation>
    </message>
    <message>
        <source>China</source>
        <translation>Китай</translation>
    </message>
    <message>
        <source>Kyrgyzstan</source>
        <translation>Кыргызстан</translation>
    </message>
    <message>
        <source>Latvia</source>
        <translation>Латвия</translation>
    </message>
    <message>
        <source>Moldova</source>
        <translation>Молдова</translation>
    </message>
    <message>
        <source>Serbia</source>
        <translation>Сербия</translation>
    </message>
    <message>
        <source>Slovakia</source>
        <translation>Словакия</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>США</translation>
    </message>
    <message>
        <source>Tajikistan</source>
        <translation>Таджикистан</translation>
    </message>
    <message>
        <source>Turkmenistan</source>
        <translation>Туркменистан</translation>
    </message>
    <message>
        <source>Uzbekistan</source>
        <translation>Узбекистан</translation>
    </message>
    <message>
        <source>Finland</source>
        <translation>Финляндия</translation>
    </message>
    <message>
        <source>France</source>
        <translation>Франция</translation>
    </message>
    <message>
        <source>Czechia</source>
        <translation>Чехия</translation>
    </message>
    <message>
        <source>Estonia</source>
        <translation>Эстония</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Япония</translation>
    </message>
    <message>
        <source>The certificate of %1 cannot be trusted:

%2

Do you wish to continue?</source>
        <translation>Сертификату %1 нельзя доверять:

%2

Продолжить?</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>%1

Request: %2</source>
        <translation>%1

Запрос: %2</translation>
    </message>
    <message>
        <source>The server refused the search.</source>
        <translation>Сервер отклонил поиск.</translation>
    </message>
    <message>
        <source>The server refused the search: %1</source>
        <translation>Сервер отклонил поиск: %1</translation>
    </message>
    <message>
        <source>The server failed to answer the search; try again later.</source>
        <translation>Серверу не удалось ответить на поиск; повторите попытку позже.</translation>
    </message>
    <message>
        <source>The server was not found; check the server name and your network connection.</source>
        <translation>Сервер не найден; проверьте имя сервера и подключение к сети.</translation>
    </message>
    <message>
        <source>The server did not answer in time; try again later.</source>
        <translation>Сервер не ответил вовремя; повторите попытку позже.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused, so no connection was made.</source>
        <translation>Сертификат сервера был отклонён, поэтому соединение не установлено.</translation>
    </message>
    <message>
        <source>The proxy server could not be used; check the proxy settings.</source>
        <translation>Не удалось использовать прокси-сервер; проверьте настройки прокси.</translation>
    </message>
    <message>
        <source>The server&apos;s reply could not be read.</source>
        <translation>Не удалось прочитать ответ сервера.</translation>
    </message>
    <message>
        <source>The server could not be reached; check your network connection.</source>
        <translation>Сервер недоступен; проверьте подключение к сети.</translation>
    </message>
    <message>
        <source>Untrusted Certificate</source>
        <translation>Ненадёжный сертификат</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint: %1</source>
        <translation>Отпечаток SHA-256: %1</translation>
    </message>
    <message>
        <source>Valid from %1 to %2</source>
        <translation>Действителен с %1 по %2</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Субъект: %1</translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation>Издатель: %1</translation>
    </message>
    <message>
        <source>Server: %1</source>
        <translation>Сервер: %1</translation>
    </message>
    <message>
        <source>(%1 more)</source>
        <translation>(ещё %1)</translation>
    </message>
    <message>
        <source>(further certificates: %1)</source>
        <translation>(ещё сертификатов: %1)</translation>
    </message>
    <message>
        <source>Clear %1</source>
        <translation>Очистить: %1</translation>
    </message>
    <message>
        <source>&amp;Watched Searches…</source>
        <translation>Наблю&amp;даемые поиски…</translation>
    </message>
    <message>
        <source>Ctrl+Shift+W</source>
        <translation>Ctrl+Shift+W</translation>
    </message>
</context>
<context>
    <name>PhotoViewDialog</name>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
    <message>
        <source>Previous image</source>
        <translation>Предыдущее изображение</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Next image</source>
        <translation>Следующее изображение</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>&amp;Save Photo…</source>
        <translation>&amp;Сохранить фото…</translation>
    </message>
    <message>
        <source>Photos – %1 / %2</source>
        <translation>Фотографии – %1 / %2</translation>
    </message>
    <message>
        <source>The photo could not be loaded.</source>
        <translation>Не удалось загрузить фотографию.</translation>
    </message>
    <message>
        <source>Loading the photo…</source>
        <translation>Загрузка фотографии…</translation>
    </message>
    <message>
        <source>Save Photo</source>
        <translation>Сохранить фотографию</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>The photo could not be saved.</source>
        <translation>Не удалось сохранить фотографию.</translation>
    </message>
    <message>
        <source>&amp;Copy Photo</source>
        <translation>&amp;Копировать фото</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Нет фото</translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation>Фото %1 из %2</translation>
    </message>
    <message>
        <source>%1, photo %2 of %3</source>
        <translation>%1, фото %2 из %3</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Search in Progress...</source>
        <translation>Идёт поиск...</translation>
    </message>
</context>
<context>
    <name>ResultDialog</name>
    <message>
        <source>Search Results</source>
        <translation>Результаты поиска</translation>
    </message>
    <message>
        <source>Failed to fetch data: %1</source>
        <translation>Не удалось получить данные: %1</translation>
    </message>
    <message>
        <source>Loading more data…</source>
        <translation>Загрузка дополнительных данных…</translation>
    </message>
    <message>
        <source>Filter loaded results</source>
        <translation>Фильтр загруженных результатов</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <translation>Ctrl+C</translation>
    </message>
    <message>
        <source>Open &amp;Details</source>
        <translation>Открыть &amp;подробности</translation>
    </message>
    <message>
        <source>Open Web &amp;Page</source>
        <translation>Открыть &amp;веб-страницу</translation>
    </message>
    <message>
        <source>Copy &amp;Link</source>
        <translation>Копировать &amp;ссылку</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Экспорт…</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>%1 — %2 hits</source>
        <translation>%1 — найдено: %2</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>%1 of %2 results are loaded. Export these, or fetch all results first?</source>
        <translation>Загружено результатов: %1 из %2. Экспортировать только их или сначала получить все результаты?</translation>
    </message>
    <message>
        <source>&amp;All Results</source>
        <translation>&amp;Все результаты</translation>
    </message>
    <message>
        <source>&amp;Loaded Results</source>
        <translation>&amp;Загруженные результаты</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>Export Results</source>
        <translation>Экспорт результатов</translation>
    </message>
    <message>
        <source>Fetching all results…</source>
        <translation>Получение всех результатов…</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Прервать</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Сбой экспорта</translation>
    </message>
    <message>
        <source>Not all results could be fetched, so no file was written: %1</source>
        <translation>Не удалось получить все результаты, поэтому файл не записан: %1</translation>
    </message>
    <message>
        <source>Export aborted: no file was written.</source>
        <translation>Экспорт прерван: файл не записан.</translation>
    </message>
    <message>
        <source>%1 results exported.</source>
        <translation>Экспортировано результатов: %1.</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Не удалось записать файл %1: %2</translation>
    </message>
    <message>
        <source>&amp;Retry Loading</source>
        <translation>&amp;Повторить загрузку</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>Пе&amp;чать…</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Export as &amp;PDF…</source>
        <translation>Экспорт в &amp;PDF…</translation>
    </message>
    <message>
        <source>&amp;Filter:</source>
        <translation>&amp;Фильтр:</translation>
    </message>
    <message>
        <source>Search results</source>
        <translation>Результаты поиска</translation>
    </message>
    <message>
        <source>Clear %1</source>
        <translation>Очистить: %1</translation>
    </message>
    <message>
        <source>Load &amp;All</source>
        <translation>Загрузить &amp;все</translation>
    </message>
    <message>
        <source>Fetch the results not loaded yet, so that sorting, filtering and export take them in</source>
        <translation>Загрузить ещё не загруженные результаты, чтобы сортировка, фильтр и экспорт их учитывали</translation>
    </message>
    <message>
        <source>%1 hits, %2 loaded, %3 match</source>
        <translation>Найдено: %1, загружено: %2, подходит: %3</translation>
    </message>
    <message>
        <source>%1 hits, %2 loaded</source>
        <translation>Найдено: %1, загружено: %2</translation>
    </message>
    <message>
        <source>%1 hits, %2 match</source>
        <translation>Найдено: %1, подходит: %2</translation>
    </message>
    <message>
        <source>%1 hits</source>
        <translation>Найдено: %1</translation>
    </message>
    <message>
        <source>All %1 results are loaded.</source>
        <translation>Все результаты (%1) загружены.</translation>
    </message>
    <message>
        <source>Load All</source>
        <translation>Загрузить все</translation>
    </message>
    <message>
        <source>This search has %1 results. Fetching all of them takes a while and much memory. Fetch them all?</source>
        <translation>Этот поиск дал %1 результатов. Загрузка всех займёт время и много памяти. Загрузить все?</translation>
    </message>
    <message>
        <source>&amp;Fetch All</source>
        <translation>&amp;Загрузить все</translation>
    </message>
    <message>
        <source>Not all results could be fetched: %1</source>
        <translation>Не все результаты удалось загрузить: %1</translation>
    </message>
    <message>
        <source>&amp;Watch This Search</source>
        <translation>&amp;Наблюдать за поиском</translation>
    </message>
    <message>
        <source>Only &amp;new</source>
        <translation>Только н&amp;овые</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Transliterated Name</source>
        <translation>Транслитерация имени</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Телефон</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Web Page</source>
        <translation>Веб-страница</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
    <message>
        <source>%1 results are selected and %2 of %3 are loaded. Which results do you want to export?</source>
        <translation>Выбрано результатов: %1, загружено %2 из %3. Какие результаты экспортировать?</translation>
    </message>
    <message>
        <source>%1 of %2 results are selected. Export only these, or all results?</source>
        <translation>Выбрано %1 из %2 результатов. Экспортировать только их или все результаты?</translation>
    </message>
    <message>
        <source>&amp;Selected Rows</source>
        <translation>Выбранные &amp;строки</translation>
    </message>
</context>
<context>
    <name>SafeLinks</name>
    <message>
        <source>Link Not Opened</source>
        <translation>Ссылка не открыта</translation>
    </message>
    <message>
        <source>No program on this computer opens this address:

%1

Copy it to use it elsewhere.</source>
        <translation>Ни одна программа на этом компьютере не открывает этот адрес:

%1

Скопируйте его, чтобы использовать в другом месте.</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
</context>
<context>
    <name>SearchWatcher</name>
    <message>
        <source>Watched Searches</source>
        <translation>Наблюдаемые поиски</translation>
    </message>
    <message>
        <source>The watch list %1 was damaged and could not be read. It was moved to %2, and a new, empty watch list was started.</source>
        <translation>Список наблюдения %1 повреждён и не может быть прочитан. Он перемещён в %2, и начат новый, пустой список наблюдения.</translation>
    </message>
    <message>
        <source>The watch list %1 cannot be used in this run, so searches cannot be watched.</source>
        <translation>Список наблюдения %1 нельзя использовать в этом запуске, поэтому наблюдать за поисками невозможно.</translation>
    </message>
    <message>
        <source>1 new hit for %1</source>
        <translation>1 новое совпадение для %1</translation>
    </message>
    <message numerus="yes">
        <source>%n new hits for %1</source>
        <translation>
            <numerusform>%n новое совпадение для %1</numerusform>
            <numerusform>%n новых совпадения для %1</numerusform>
            <numerusform>%n новых совпадений для %1</numerusform>
        </translation>
    </message>
    <message>
        <source>This search has %1 hits; a check reads only the first %2 of them, so only new hits among those are found.</source>
        <translation>У этого поиска %1 совпадений; проверка читает только первые %2 из них, поэтому новые совпадения находятся только среди них.</translation>
    </message>
    <message>
        <source>The search could not be saved: %1</source>
        <translation>Не удалось сохранить поиск: %1</translation>
    </message>
    <message>
        <source>“%1” is watched now.</source>
        <translation>Теперь поиск «%1» под наблюдением.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>&amp;Proxy</source>
        <translation>&amp;Прокси</translation>
    </message>
    <message>
        <source>&amp;Use Proxy</source>
        <translation>&amp;Использовать прокси</translation>
    </message>
    <message>
        <source>Proxy &amp;Type</source>
        <translation>&amp;Тип прокси</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation>SOCKS5</translation>
    </message>
    <message>
        <source>Proxy &amp;Address</source>
        <translation>&amp;Адрес прокси</translation>
    </message>
    <message>
        <source>Proxy P&amp;ort</source>
        <translation>П&amp;орт прокси</translation>
    </message>
    <message>
        <source>Proxy Pass&amp;word</source>
        <translation>Па&amp;роль</translation>
    </message>
    <message>
        <source>&amp;Caching</source>
        <translation>&amp;Кэширование</translation>
    </message>
    <message>
        <source>Use &amp;Offline Cache</source>
        <translation>Использовать а&amp;втономный кэш</translation>
    </message>
    <message>
        <source>Cache &amp;Directory</source>
        <translation>Катало&amp;г кэша</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>О&amp;бзор...</translation>
    </message>
    <message>
        <source>Cache &amp;Size</source>
        <translation>Раз&amp;мер кэша</translation>
    </message>
    <message>
        <source> MiB</source>
        <translation> МиБ</translation>
    </message>
    <message>
        <source>The credential store cannot be used: %1</source>
        <translation>Хранилище учётных данных недоступно: %1</translation>
    </message>
    <message>
        <source>The credential store did not answer.</source>
        <translation>Хранилище учётных данных не ответило.</translation>
    </message>
    <message>
        <source>Network t&amp;ime-out</source>
        <translation>Тайм-аут &amp;сети</translation>
    </message>
    <message>
        <source>Seconds without an answer before a transfer is given up; 0 waits for ever</source>
        <translation>Секунды без ответа, после которых передача прерывается; 0 — ждать без ограничения</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source> s</source>
        <translation> с</translation>
    </message>
    <message>
        <source>Proxy User&amp;name</source>
        <translation>Имя по&amp;льзователя</translation>
    </message>
    <message>
        <source>P&amp;refer cached data</source>
        <translation>Предпочитать &amp;данные из кэша</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Страницы настроек</translation>
    </message>
    <message>
        <source>Enter the proxy&apos;s address, or switch Use Proxy off.</source>
        <translation>Укажите адрес прокси-сервера или отключите «Использовать прокси».</translation>
    </message>
    <message>
        <source>Enter the proxy&apos;s port, a number from 1 to 65535.</source>
        <translation>Укажите порт прокси-сервера — число от 1 до 65535.</translation>
    </message>
    <message>
        <source>The proxy password could not be saved in the credential store: %1
It is used until Tallowmere ends; OK keeps it so.</source>
        <translation>Не удалось сохранить пароль прокси-сервера в хранилище учётных данных: %1
Он используется до закрытия Tallowmere; OK сохраняет это.</translation>
    </message>
    <message>
        <source>Watc&amp;h</source>
        <translation>&amp;Наблюдение</translation>
    </message>
    <message>
        <source>Check watched searches &amp;every</source>
        <translation>Проверять наблюдаемые поиски ка&amp;ждые</translation>
    </message>
    <message>
        <source>Minutes between checks of the watched searches; they are also checked at every start. Never: only at start and when asked.</source>
        <translation>Минуты между проверками наблюдаемых поисков; они также проверяются при каждом запуске. Никогда: только при запуске и по запросу.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source> min</source>
        <translation> мин</translation>
    </message>
</context>
<context>
    <name>WatchChecker</name>
    <message>
        <source>HTTP %1: %2</source>
        <translation>HTTP %1: %2</translation>
    </message>
</context>
<context>
    <name>WatchListDialog</name>
    <message>
        <source>Watched Searches</source>
        <translation>Наблюдаемые поиски</translation>
    </message>
    <message>
        <source>&amp;Watched searches</source>
        <translation>&amp;Наблюдаемые поиски</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Открыть</translation>
    </message>
    <message>
        <source>&amp;Rename…</source>
        <translation>&amp;Переименовать…</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>&amp;Удалить</translation>
    </message>
    <message>
        <source>&amp;Check Now</source>
        <translation>Про&amp;верить сейчас</translation>
    </message>
    <message>
        <source>E&amp;xport…</source>
        <translation>&amp;Экспорт…</translation>
    </message>
    <message>
        <source>&amp;Import…</source>
        <translation>&amp;Импорт…</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>Файл больше %1 МиБ.</translation>
    </message>
    <message>
        <source>The file is not a watch list.</source>
        <translation>Файл не является списком наблюдения.</translation>
    </message>
    <message>
        <source>The watch list is of a format this version does not read.</source>
        <translation>Список наблюдения в формате, который эта версия не читает.</translation>
    </message>
    <message>
        <source>The file holds more than %1 searches.</source>
        <translation>Файл содержит более %1 поисков.</translation>
    </message>
    <message>
        <source>Search %1 of the file is not a valid watched search.</source>
        <translation>Поиск %1 в файле не является допустимым наблюдаемым поиском.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Query</source>
        <translation>Запрос</translation>
    </message>
    <message>
        <source>Last checked</source>
        <translation>Последняя проверка</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Совпадения</translation>
    </message>
    <message>
        <source>New hits</source>
        <translation>Новые совпадения</translation>
    </message>
    <message>
        <source>Watched searches</source>
        <translation>Наблюдаемые поиски</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>%1 (the check at %2 failed: %3)</source>
        <translation>%1 (проверка в %2 не удалась: %3)</translation>
    </message>
    <message>
        <source>The watch list cannot be used in this run.</source>
        <translation>Список наблюдения нельзя использовать в этом запуске.</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Проверка…</translation>
    </message>
    <message>
        <source>No searches are watched. Watch one from its result window (Ctrl+D).</source>
        <translation>Нет наблюдаемых поисков. Начните наблюдение в окне результатов поиска (Ctrl+D).</translation>
    </message>
    <message>
        <source>Rename Watched Search</source>
        <translation>Переименовать наблюдаемый поиск</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименование</translation>
    </message>
    <message>
        <source>The search could not be renamed: %1</source>
        <translation>Не удалось переименовать поиск: %1</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удаление</translation>
    </message>
    <message>
        <source>Stop watching “%1”?</source>
        <translation>Прекратить наблюдение за «%1»?</translation>
    </message>
    <message>
        <source>The search could not be removed: %1</source>
        <translation>Не удалось удалить поиск: %1</translation>
    </message>
    <message>
        <source>Export Watch List</source>
        <translation>Экспорт списка наблюдения</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>Searches exported: %1.</source>
        <translation>Экспортировано поисков: %1.</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Ошибка экспорта</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Не удалось записать файл %1: %2</translation>
    </message>
    <message>
        <source>Import Watch List</source>
        <translation>Импорт списка наблюдения</translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation>Ошибка импорта</translation>
    </message>
    <message>
        <source>The file %1 could not be imported: %2</source>
        <translation>Не удалось импортировать файл %1: %2</translation>
    </message>
    <message>
        <source>The searches could not be saved: %1</source>
        <translation>Не удалось сохранить поиски: %1</translation>
    </message>
    <message>
        <source>Searches imported: %1.</source>
        <translation>Импортировано поисков: %1.</translation>
    </message>
    <message>
        <source>Watched already, so left out: %1.</source>
        <translation>Уже под наблюдением и пропущено: %1.</translation>
    </message>
    <message>
        <source>Not known yet</source>
        <translation>Пока неизвестно</translation>
    </message>
</context>
<context>
    <name>WatchNameDialog</name>
    <message>
        <source>Watch This Search</source>
        <translation>Наблюдать за поиском</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Название</translation>
    </message>
</context>
<context>
    <name>WatchStore</name>
    <message>
        <source>The folder of %1 cannot be made.</source>
        <translation>Не удаётся создать папку для %1.</translation>
    </message>
    <message>
        <source>The watch list was saved by a newer version of the program (format %1); this one reads up to format %2.</source>
        <translation>Список наблюдения сохранён более новой версией программы (формат %1); эта версия читает форматы до %2.</translation>
    </message>
</context>
</TS>
