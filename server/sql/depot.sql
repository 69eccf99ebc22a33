/*
  Depot database: the depot's articles and brands, customers, agents, causali, numbering series
  and the documents of the document system, of which the shop writes orders.

  Loaded by server/create-databases into a database created with dialect 3 and
  DEFAULT CHARACTER SET ISO8859_1. Identifiers are unquoted: the client writes them in mixed
  case and the server stores them upper-cased. The shop connects with role UTENTE.

  The registration year of this depot starts in January: every use of F_AnnoReg here passes
  month 0, the same value the shop passes.
*/

SET AUTODDL ON;

/* The depot's article master. ID is the depot article number (ArtGen.IdArtDep centrally).
   Brands are typed by hand, so the same brand appears in several spellings. */
CREATE TABLE Articoli (
    ID          BIGINT NOT NULL,
    Codice      VARCHAR(20),
    Descrizione VARCHAR(250),
    Marca       VARCHAR(20),
    UMis        VARCHAR(2),
    AliquotaIVA DOUBLE PRECISION,
    CONSTRAINT PK_Articoli PRIMARY KEY (ID)
);

CREATE TABLE Clienti (
    ID             BIGINT NOT NULL,
    RagioneSociale VARCHAR(100),
    Indirizzo      VARCHAR(100),
    Nome_Citta     VARCHAR(50),
    Password       VARCHAR(30),
    CONSTRAINT PK_Clienti PRIMARY KEY (ID)
);

CREATE TABLE Agenti (
    ID       BIGINT NOT NULL,
    Nome     VARCHAR(60),
    Password VARCHAR(30),
    CONSTRAINT PK_Agenti PRIMARY KEY (ID)
);

/* Causali of the document system. NumerazioneAutomatica 'T': documents of this causale are
   numbered automatically in series SerieDoc. Controparte: 1 customer, 2 supplier. TipoDoc:
   1 order, 2 transport document, 3 invoice. TipoIVA: 1 ordinary VAT. */
CREATE TABLE Causali (
    Codice                VARCHAR(10) NOT NULL,
    Descrizione           VARCHAR(60),
    SerieDoc              VARCHAR(5),
    NumerazioneAutomatica CHAR(1),
    TipoIVA               SMALLINT,
    Controparte           SMALLINT,
    TipoDoc               SMALLINT,
    CONSTRAINT PK_Causali PRIMARY KEY (Codice)
);

/* Last number used in each series and registration year. */
CREATE TABLE SerieDocumenti (
    Anno        INTEGER NOT NULL,
    Serie       VARCHAR(5) NOT NULL,
    Numero      INTEGER,
    Data        DATE,
    Descrizione VARCHAR(60),
    CONSTRAINT PK_SerieDocumenti PRIMARY KEY (Anno, Serie)
);

CREATE SEQUENCE GEN_TDoc_ID;
CREATE SEQUENCE GEN_RDoc_ID;

SET TERM ^ ;

/* Registration year of a date, for a registration year whose first month is MeseInizio.
   MeseInizio 0 or 1: the calendar year. MeseInizio m from 2 to 12: dates from month m on belong
   to the registration year named after their calendar year, dates before month m to the
   previous one (with 7, 30 June 2011 gives 2010 and 1 July 2011 gives 2011). The shop computes
   the same year on its side with the same rule. */
CREATE FUNCTION F_AnnoReg (
    DataReg    DATE,
    MeseInizio INTEGER)
RETURNS INTEGER
AS
BEGIN
    IF (EXTRACT(MONTH FROM DataReg) - (MeseInizio - 1) < 1) THEN
        RETURN EXTRACT(YEAR FROM DataReg) - 1;
    RETURN EXTRACT(YEAR FROM DataReg);
END^

SET TERM ; ^

/* Document headers. NumerazioneAutomatica is taken from the causale when the writer leaves it
   empty (trigger TDoc_BI). */
CREATE TABLE TDoc (
    ID                    BIGINT NOT NULL,
    Codcausale            VARCHAR(10) NOT NULL,
    TipoDoc               SMALLINT,
    SerieDoc              VARCHAR(5),
    NumDoc                INTEGER,
    DataDoc               DATE,
    DataReg               DATE,
    Controparte           SMALLINT,
    IdControparte         BIGINT,
    IdAgente              BIGINT,
    Ordine_DataConsegna   DATE,
    NumerazioneAutomatica CHAR(1),
    CONSTRAINT PK_TDoc PRIMARY KEY (ID),
    CONSTRAINT FK_TDoc_Causali FOREIGN KEY (Codcausale) REFERENCES Causali (Codice)
);

/* No two automatically numbered documents share registration year, series and number,
   whichever client writes them. The key is null, and so never collides, for documents that are
   not numbered automatically. Trailing blanks of the series are dropped because the server
   compares texts without them. */
CREATE UNIQUE INDEX TDoc_NumerazioneAutomatica ON TDoc COMPUTED BY (
    IIF(NumerazioneAutomatica = 'T',
        F_AnnoReg(DataReg, 0) || '/' || TRIM(TRAILING FROM SerieDoc) || '/' || NumDoc,
        NULL));

/* Number checks and the highest number of a series. */
CREATE INDEX TDoc_SerieDoc_NumDoc ON TDoc (SerieDoc, NumDoc);

/* A customer's order history, newest first. */
CREATE INDEX TDoc_IdControparte ON TDoc (IdControparte, Codcausale);

/* Document rows. */
CREATE TABLE RDoc (
    ID               BIGINT NOT NULL,
    IdTDoc           BIGINT NOT NULL,
    IdArticolo       BIGINT,
    Pos              INTEGER,
    CodPdc           VARCHAR(20),
    Descrizione      VARCHAR(250),
    Quantita         DOUBLE PRECISION,
    ImportoUnitInput NUMERIC(18, 5),
    Omaggio          CHAR(1),
    CONSTRAINT PK_RDoc PRIMARY KEY (ID),
    CONSTRAINT FK_RDoc_TDoc FOREIGN KEY (IdTDoc) REFERENCES TDoc (ID) ON DELETE CASCADE
);

SET TERM ^ ;

CREATE TRIGGER TDoc_BI FOR TDoc
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
    IF (NEW.ID IS NULL) THEN
        NEW.ID = NEXT VALUE FOR GEN_TDoc_ID;
    IF (NEW.NumerazioneAutomatica IS NULL) THEN
        NEW.NumerazioneAutomatica = COALESCE(
            (SELECT NumerazioneAutomatica FROM Causali WHERE Codice = NEW.Codcausale), 'F');
END^

CREATE TRIGGER RDoc_BI FOR RDoc
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
    IF (NEW.ID IS NULL) THEN
        NEW.ID = NEXT VALUE FOR GEN_RDoc_ID;
END^

SET TERM ; ^

/* The shop's role: sign-in, brands, causale, numbering, writing orders and reading them back
   in the order history. */
CREATE ROLE UTENTE;

GRANT SELECT ON Articoli TO ROLE UTENTE;
GRANT SELECT ON Clienti TO ROLE UTENTE;
GRANT SELECT ON Agenti TO ROLE UTENTE;
GRANT SELECT ON Causali TO ROLE UTENTE;
GRANT SELECT, INSERT, UPDATE ON SerieDocumenti TO ROLE UTENTE;
GRANT SELECT, INSERT ON TDoc TO ROLE UTENTE;
GRANT SELECT, INSERT ON RDoc TO ROLE UTENTE;
GRANT USAGE ON SEQUENCE GEN_TDoc_ID TO ROLE UTENTE;
GRANT EXECUTE ON FUNCTION F_AnnoReg TO ROLE UTENTE;

GRANT SELECT ON Causali TO TRIGGER TDoc_BI;
GRANT USAGE ON SEQUENCE GEN_TDoc_ID TO TRIGGER TDoc_BI;
GRANT USAGE ON SEQUENCE GEN_RDoc_ID TO TRIGGER RDoc_BI;

/* Causali the document system cannot work without; ORC is the shop's order. */
INSERT INTO Causali (Codice, Descrizione, SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc)
VALUES ('ORC', 'Ordine da cliente', 'W', 'T', 1, 1, 1);
INSERT INTO Causali (Codice, Descrizione, SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc)
VALUES ('ORF', 'Ordine a fornitore', 'F', 'T', 1, 2, 1);
INSERT INTO Causali (Codice, Descrizione, SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc)
VALUES ('DDT', 'Documento di trasporto', 'D', 'T', 1, 1, 2);
INSERT INTO Causali (Codice, Descrizione, SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc)
VALUES ('FTA', 'Fattura accompagnatoria', 'A', 'T', 1, 1, 3);
INSERT INTO Causali (Codice, Descrizione, SerieDoc, NumerazioneAutomatica, TipoIVA, Controparte, TipoDoc)
VALUES ('ORM', 'Ordine da cliente, numero manuale', 'W', 'F', 1, 1, 1);

COMMIT;
